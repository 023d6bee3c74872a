#pragma once
// Colour reduction for palette formats.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/image/codec.h"

namespace cedar::image_io {

struct Palette {
    std::vector<std::array<uint8_t, 3>> colors;  // at most 256
    std::vector<uint8_t> indices;                // one a pixel, row by row
};

// The image's own colours when there are at most 256 of them; otherwise 256 colours
// found by median cut on a 5-bit-per-channel histogram, each pixel mapped to the
// nearest of them. Alpha is not looked at.
Palette reduce_to_palette(const PixelView& view);

}  // namespace cedar::image_io
