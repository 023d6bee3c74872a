/*
 * Generates a repeatable opaque test picture from slow sine waves and fixed-seed noise, inside a
 * white border.
 */
#include "bench/tools/bench_picture.h"

#include <cmath>

namespace cedar::bench {

RgbaImage photo_like(uint32_t width, uint32_t height) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 255)};
    constexpr uint32_t kBorder = 40;
    uint32_t noise = 12345;
    // Adding the border to y avoids unsigned wraparound; pictures 80 pixels or less either way
    // stay white.
    for (uint32_t y = kBorder; y + kBorder < height; ++y) {
        for (uint32_t x = kBorder; x + kBorder < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const float detail = static_cast<float>(noise >> 24) / 16.0f;
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            // Red peaks below 128 + 100 + 16 = 244, so the cast cannot overflow.
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.003f) + detail);
            p[1] = static_cast<uint8_t>(128 + 90 * std::cos(y * 0.004f) + detail);
            p[2] = static_cast<uint8_t>(110 + 80 * std::sin((x + y) * 0.002f) + detail);
        }
    }
    return image;
}

}  // namespace cedar::bench
