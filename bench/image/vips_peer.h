#pragma once
// The peer: the same work done by libvips on the same pixels. Each call computes the
// result into memory, so the lazy pipeline really runs.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/image/image.h"

namespace cedar::bench {

bool vips_start(int threads);
// Resizes to width x height with Lanczos3 or the cubic; `exact` turns off the box
// pre-shrink (gap 0), so every output pixel comes from the full kernel, as ours does.
// The result's pixels go to `kept` when it is given.
size_t vips_resize_to(const RgbaImage& image, uint32_t width, uint32_t height, bool lanczos, bool exact,
                      std::vector<uint8_t>* kept = nullptr);
// Decodes to 8-bit RGBA, the layout our loader returns; the pixels go to `kept` when it is
// given.
size_t vips_decode(const std::string& path, std::vector<uint8_t>* kept = nullptr);
std::vector<uint8_t> vips_encode_jpeg(const RgbImage& image, int quality);
std::vector<uint8_t> vips_encode_png(const RgbImage& image);

}  // namespace cedar::bench
