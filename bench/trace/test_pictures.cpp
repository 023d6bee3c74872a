/*
 * Builds two synthetic RGBA pictures from fixed random seeds, so a given size yields the same
 * pixels on every run with the same standard library. The drawing starts white and has clipped
 * black shapes stamped on it; the photograph sums layers of value noise, a sine shading and grain
 * for each colour channel. Both consume one generator in sequence, so adding, removing or
 * reordering a draw changes everything drawn after it.
 */
#include "test_pictures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace cedar::bench {

namespace {

RgbaImage blank(uint32_t width, uint32_t height, uint8_t value) {
    RgbaImage image{.width = width, .height = height, .pixels = std::vector<uint8_t>(size_t{width} * height * 4, value)};
    // Alpha is opaque whatever the fill value, and later painting writes only the three colour
    // bytes.
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

// Pixels outside the picture are dropped, so shapes may run over the edges without checks of their
// own.
void set_black(RgbaImage& image, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
    p[0] = p[1] = p[2] = 0;
}

// Value noise: smoothly interpolated random values on a grid of `cell` pixels.
struct Noise {
    uint32_t cell, columns;
    std::vector<float> grid;
    Noise(uint32_t width, uint32_t height, uint32_t cell_size, std::mt19937& rng) : cell(cell_size) {
        // Interpolation also reads the next grid point: at width 1000 and cell 512 there are 3
        // columns, and x = 999 reads columns 1 and 2.
        columns = width / cell + 2;
        uint32_t rows = height / cell + 2;
        std::uniform_real_distribution<float> value(-1, 1);
        grid.resize(size_t{columns} * rows);
        for (float& g : grid) g = value(rng);
    }
    float at(uint32_t x, uint32_t y) const {
        float fx = float(x) / cell, fy = float(y) / cell;
        uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
        float tx = fx - ix, ty = fy - iy;
        // Smoothstep flattens the slope at grid points, hiding creases between cells; 0.25 becomes
        // 0.15625.
        tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
        auto g = [&](uint32_t cx, uint32_t cy) { return grid[size_t(cy) * columns + cx]; };
        float top = g(ix, iy) + (g(ix + 1, iy) - g(ix, iy)) * tx;
        float bottom = g(ix, iy + 1) + (g(ix + 1, iy + 1) - g(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    }
};

}  // namespace

RgbaImage line_drawing(uint32_t width, uint32_t height) {
    RgbaImage image = blank(width, height, 255);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int ring = 0; ring < 60; ++ring) {
        double cx = unit(rng) * width, cy = unit(rng) * height, r = 20 + unit(rng) * 150, w = 2 + unit(rng) * 10;
        for (int64_t y = int64_t(cy - r - w); y <= int64_t(cy + r + w); ++y)
            for (int64_t x = int64_t(cx - r - w); x <= int64_t(cx + r + w); ++x)
                if (std::abs(std::hypot(x - cx, y - cy) - r) <= w / 2) set_black(image, x, y);
    }
    for (int stroke = 0; stroke < 200; ++stroke) {
        double x0 = unit(rng) * width, y0 = unit(rng) * height, angle = unit(rng) * 6.283, length = 50 + unit(rng) * 400;
        double w = 1 + unit(rng) * 6;
        // Half-pixel steps along and across keep a rotated stroke free of holes.
        for (double t = 0; t < length; t += 0.5)
            for (double a = -w / 2; a <= w / 2; a += 0.5)
                set_black(image, int64_t(x0 + t * std::cos(angle) - a * std::sin(angle)),
                          int64_t(y0 + t * std::sin(angle) + a * std::cos(angle)));
    }
    for (int word = 0; word < 3000; ++word) {
        int64_t x0 = int64_t(unit(rng) * width), y0 = int64_t(unit(rng) * height);
        // Widths are 3 to 10 and heights 6 to 13; skipping offsets 2 and 6 splits a block into
        // letter-like bars.
        int64_t w = 3 + int64_t(unit(rng) * 8), h = 6 + int64_t(unit(rng) * 8);
        for (int64_t y = y0; y < y0 + h; ++y)
            for (int64_t x = x0; x < x0 + w; ++x)
                if ((x - x0) % 4 != 2) set_black(image, x, y);
    }
    return image;
}

RgbaImage photo_like(uint32_t width, uint32_t height) {
    RgbaImage image = blank(width, height, 0);
    std::mt19937 rng(11);
    std::vector<Noise> layers;
    // Three layers per cell size, coarse to fine, give the order that octave * 3 + c relies on
    // below.
    for (uint32_t cell : {512u, 128u, 32u, 8u}) {
        for (int channel = 0; channel < 3; ++channel) layers.emplace_back(width, height, cell, rng);
    }
    const float weights[4] = {90, 40, 18, 8};
    std::normal_distribution<float> grain(0, 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                float v = 128 + 40 * std::sin(0.002f * float(x + 2 * c * 100)) + grain(rng);
                for (int octave = 0; octave < 4; ++octave) v += weights[octave] * layers[octave * 3 + c].at(x, y);
                // The sum can leave 0 to 255, so it is clamped before the narrowing cast.
                p[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return image;
}

}  // namespace cedar::bench
