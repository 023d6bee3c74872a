#pragma once
// Small pictures for the tools tests, a readable form of a pixel for failures, and a
// fingerprint that holds a result to known bytes.

#include <cstdint>
#include <ostream>

#include "engine/tools/compositing.h"

namespace cedar {

inline std::ostream& operator<<(std::ostream& out, const Color& c) {
    return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

namespace testing {

inline constexpr Color kRed{255, 0, 0, 255};

inline void set_pixel(RgbaImage& image, uint32_t x, uint32_t y, Color c) {
    uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// Paints the pixels [x0, x1) x [y0, y1).
inline void fill_rect(RgbaImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Color c) {
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) set_pixel(image, x, y, c);
    }
}

// Every pixel a different opaque colour, so a moved pixel can be found again.
inline RgbaImage numbered_image(uint32_t width, uint32_t height) {
    RgbaImage image = filled_image(width, height, kBlack);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) set_pixel(image, x, y, Color{uint8_t(x), uint8_t(y), 7, 255});
    }
    return image;
}

// FNV-1a over the size and every byte.
inline uint64_t pixel_digest(const RgbaImage& image) {
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (uint32_t side : {image.width, image.height})
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(side >> shift));
    for (uint8_t byte : image.pixels) mix(byte);
    return hash;
}

}  // namespace testing
}  // namespace cedar
