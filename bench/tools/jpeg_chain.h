#pragma once
// The tools chain as a user runs it on a photo: a JPEG file decoded, trimmed, fitted into
// 1600 x 1600, adjusted and sharpened, and encoded as JPEG again.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/image/image_types.h"

namespace cedar::bench {

// The chain's picture, before encoding; the process ends when a step fails.
RgbaImage ours_chain_picture(const std::filesystem::path& jpeg);

// The chain's JPEG bytes at this quality, encoded as the tools output writer does.
std::vector<uint8_t> ours_chain_jpeg(const std::filesystem::path& jpeg, int quality);

#ifdef TOOLS_BENCH_HAVE_VIPS
// Prints the sizes of our and libvips's outputs of the chain on this file and the mean
// absolute difference of their channels: both sides must have done the same work.
// `scratch` is a folder for libvips's output file.
void print_output_check(const std::filesystem::path& jpeg, int quality, const std::filesystem::path& scratch);
#endif

}  // namespace cedar::bench
