#pragma once
// The shared picture types: 8-bit pixels, row by row, no padding.

#include <cstdint>
#include <vector>

namespace cedar {

// Three bytes R, G, B a pixel: the edit engine's input and result.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3
};

// Four bytes R, G, B, A a pixel, straight (not premultiplied) alpha, 255 opaque:
// the image of the tools.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4
};

}  // namespace cedar
