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
// Prints the sizes of our and libvips's outputs of the chain on this file and how far apart
// their pixels are: both sides must have done the same work. With `known_trim` libvips is
// given the 40-pixel border as its box, and the check says whether ours found that box.
// `scratch` is a folder for the output files.
void print_output_check(const std::filesystem::path& jpeg, int quality, const std::filesystem::path& scratch,
                        bool known_trim = false);
#endif

}  // namespace cedar::bench
