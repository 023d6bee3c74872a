#pragma once
// The one writer of tools output: the result image of a run stored as PNG, JPEG, WebP
// (lossy or lossless) or traced SVG, as the run's `OutputSpec` asks.

#include <cstdint>
#include <filesystem>

#include "common/error.h"
#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"

namespace cedar {

// The quality JPEG and lossy WebP use: 0 becomes 1, anything above 100 becomes 100.
int effective_quality(uint8_t quality);

// Creates the destination's missing parent folders ("create {parent}"), then writes the
// file in `spec.format`; reads `quality`, `lossless` and, for SVG, `vector`. The whole file
// is encoded in memory and stored through a temporary file renamed into place, so a
// refused size or a failed write never creates, truncates or changes the destination.
// Errors carry the failed step as context: "write PNG", "create JPEG" or "write JPEG",
// "create WebP" or "write WebP".
Result<void> write_output(const RgbaImage& image, const OutputSpec& spec, const std::filesystem::path& dest);

}  // namespace cedar
