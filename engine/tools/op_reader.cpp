/*
 * Turns a JSON operation into an Op through a table with one reader for each alternative of the
 * variant. parse_op has the kind's name matched to an index, and that index picks the read_kind
 * instance, which fills a fresh record through the matching read_fields overload and wraps it as
 * the same alternative. The names in kOpKindNames must therefore stand in the order of Op's
 * alternatives. The first field that fails ends the reading with its error.
 */
#include <array>
#include <utility>

#include "common/json_read.h"
#include "engine/tools/request_reader.h"

namespace cedar {
namespace {

// Each record's fields in declared order: the array form depends on it.

Result<void> read_fields(JsonRecord&, Straighten&) { return {}; }

Result<void> read_fields(JsonRecord& r, Trim& op) { return r.field("tolerance", op.tolerance); }

// In the array form, the kind's name followed by 4 and 3 gives ratioW 4 and ratioH 3; swapping the
// two reads would swap the values without any error.
Result<void> read_fields(JsonRecord& r, Crop& op) {
    TRY(r.field("ratioW", op.ratioW));
    TRY(r.field("ratioH", op.ratioH));
    return r.variant("anchor", op.anchor, kAnchorNames);
}

// All fields are read whatever the mode. apply_resize later uses width and height for fit, fill
// and pad, longEdge or percent for the modes of those names, and background for pad alone.
Result<void> read_fields(JsonRecord& r, Resize& op) {
    TRY(r.variant("mode", op.mode, kResizeModeNames));
    TRY(r.field("width", op.width));
    TRY(r.field("height", op.height));
    TRY(r.field("longEdge", op.longEdge));
    TRY(r.field("percent", op.percent));
    TRY(r.field("allowEnlarge", op.allowEnlarge));
    return r.field("background", op.background, parse_color);
}

Result<void> read_fields(JsonRecord& r, Upscale& op) {
    TRY(r.field("scale", op.scale));
    return r.variant("model", op.model, kUpscaleModelNames);
}

Result<void> read_fields(JsonRecord& r, Shadow& op) {
    TRY(r.field("offsetX", op.offsetX));
    TRY(r.field("offsetY", op.offsetY));
    TRY(r.field("blur", op.blur));
    TRY(r.field("opacity", op.opacity));
    TRY(r.field("color", op.color, parse_color));
    TRY(r.field("margin", op.margin));
    return r.field("background", op.background, parse_color);
}

Result<void> read_fields(JsonRecord& r, Background& op) {
    TRY(r.field("flatten", op.flatten, parse_color));
    TRY(r.field("padding", op.padding));
    TRY(r.field("paddingColor", op.paddingColor, parse_color));
    TRY(r.field("border", op.border));
    return r.field("borderColor", op.borderColor, parse_color);
}

// Image and text are both read if both are given; nothing here chooses between them.
Result<void> read_fields(JsonRecord& r, Watermark& op) {
    TRY(r.field("image", op.image));
    TRY(r.field("text", op.text));
    TRY(r.variant("position", op.position, kAnchorNames));
    TRY(r.field("scale", op.scale));
    TRY(r.field("opacity", op.opacity));
    TRY(r.field("margin", op.margin));
    TRY(r.field("size", op.size));
    TRY(r.field("color", op.color, parse_color));
    return r.field("tile", op.tile);
}

Result<void> read_fields(JsonRecord& r, Adjust& op) {
    TRY(r.field("brightness", op.brightness));
    TRY(r.field("contrast", op.contrast));
    TRY(r.field("saturation", op.saturation));
    TRY(r.field("sharpen", op.sharpen));
    TRY(r.field("grayscale", op.grayscale));
    return r.field("autoLevels", op.autoLevels);
}

Result<void> read_fields(JsonRecord& r, Rotate& op) {
    TRY(r.field("degrees", op.degrees));
    TRY(r.field("flipH", op.flipH));
    return r.field("flipV", op.flipV);
}

template <size_t Kind>
Result<Op> read_kind(JsonRecord& record) {
    // The record starts with its own default values, and read_fields writes over them.
    std::variant_alternative_t<Kind, Op> op;
    TRY(read_fields(record, op));
    TRY(record.finish());
    // The alternative is chosen by position rather than by type, so the Op's index equals the
    // table slot that made it.
    return Op(std::in_place_index<Kind>, std::move(op));
}

using KindReader = Result<Op> (*)(JsonRecord&);

// For three alternatives this expands to {read_kind<0>, read_kind<1>, read_kind<2>}.
template <size_t... Kinds>
constexpr std::array<KindReader, sizeof...(Kinds)> kind_readers(std::index_sequence<Kinds...>) {
    return {read_kind<Kinds>...};
}

// The length comes from the variant itself, so a new alternative gets its slot without an edit
// here, but it needs a read_fields overload to compile.
constexpr auto kKindReaders = kind_readers(std::make_index_sequence<std::variant_size_v<Op>>());

}  // namespace

Result<Op> parse_op(const Json& value) {
    JsonRecord::Tagged tagged = TRY(JsonRecord::open_tagged(value, "kind", kOpKindNames, "internally tagged enum Op"));
    // The index is used unchecked, so kOpKindNames must not hold more names than Op has
    // alternatives.
    return kKindReaders[tagged.variant](tagged.fields);
}

Result<std::vector<Op>> parse_ops(const Json& value) { return read_list(value, parse_op); }

}  // namespace cedar
