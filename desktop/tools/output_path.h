#pragma once
// Where a tools run writes each result: in the run's `dest` folder or beside the source,
// named "{stem}{suffix}.{ext}", then "{stem}{suffix}-2.{ext}", "-3", … for the first name
// that is free. A name is taken by creating it exclusively, so neither a second run nor
// another program can take it between the choice and the write, and no file the user has
// is ever replaced; the source itself is never chosen.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"

namespace cedar {

// "png", "jpg", "webp" or "svg": chosen by the format alone, never by the source.
std::string_view output_extension(OutputFormat format);

// The source's file name without its last extension ("photo." gives "photo"; a name with
// no dot, or whose only dot leads, stays whole); "image" when the path names no file.
std::string output_stem(const std::filesystem::path& source);

// True when both texts, lower-cased in ASCII and with "\" read as "/", are the same bytes:
// an output must not land on its source even through a different spelling.
bool names_source(std::string_view candidate, std::string_view source);

// Creates the output's folder, then the first free candidate as an empty file of ours.
// Errors: "create {folder}" or "create {candidate}", each with the system's reason.
Result<std::filesystem::path> claim_output_path(const std::string& source, const OutputSpec& output);

// Writes `image` under a name claimed for `source`; the writer's temporary file is renamed
// onto the claimed file. A failed write removes the claim again.
Result<std::filesystem::path> write_new_output(const RgbaImage& image, const std::string& source,
                                               const OutputSpec& output);

}  // namespace cedar
