/*
 * Reads colours, vector options and output options from JSON. Each record parser opens the value
 * under the type name it passes on, fills a default-constructed struct field by field, and calls
 * finish before returning it. The smaller readers double as field converters: parse_output_spec
 * hands parse_output_format, read_path and parse_vector_opts to the record, so an error in a
 * nested value fails the whole spec.
 */
#include "common/json_read.h"
#include "engine/tools/color_text.h"
#include "engine/tools/request_reader.h"
#include "platform/path_text.h"

namespace cedar {
namespace {

Result<std::filesystem::path> read_path(const Json& value) { return path_from_text(TRY(read_string(value))); }

}  // namespace

Result<Color> parse_color(const Json& value) {
    // get_ref below needs a JSON string, so other kinds are turned into an error value first.
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return parse_color_text(value.get_ref<const std::string&>());
}

Result<OutputFormat> parse_output_format(const Json& value) {
    return read_enum<OutputFormat>(value, kOutputFormatNames);
}

Result<VectorOpts> parse_vector_opts(const Json& value) {
    VectorOpts opts;
    JsonRecord record = TRY(JsonRecord::open(value, "struct VectorOpts"));
    TRY(record.variant("mode", opts.mode, kVectorModeNames));
    TRY(record.variant("detail", opts.detail, kVectorDetailNames));
    TRY(record.field("smooth", opts.smooth));
    TRY(record.field("maxColors", opts.maxColors));
    TRY(record.finish());
    return opts;
}

Result<OutputSpec> parse_output_spec(const Json& value) {
    OutputSpec spec;
    JsonRecord record = TRY(JsonRecord::open(value, "struct OutputSpec"));
    TRY(record.field("format", spec.format, parse_output_format));
    TRY(record.field("quality", spec.quality));
    TRY(record.field("lossless", spec.lossless));
    TRY(record.field("suffix", spec.suffix));
    TRY(record.field("dest", spec.dest, read_path));
    TRY(record.field("vector", spec.vector, parse_vector_opts));
    TRY(record.finish());
    return spec;
}

}  // namespace cedar
