#pragma once
// Pictures made for the tracer's tests: flat-colour shapes with anti-aliased edges,
// and hand-drawn black marks on white.

#include <cmath>
#include <cstdint>
#include <functional>

#include "engine/image/image_types.h"

namespace cedar::testing {

struct Fill {
    uint8_t r, g, b;
    std::function<bool(double x, double y)> covers;
};

// Paints the fills in order over white, each pixel sampled 4 x 4 times.
inline RgbaImage paint(uint32_t width, uint32_t height, const std::vector<Fill>& fills) {
    RgbaImage image{.width = width, .height = height, .pixels = std::vector<uint8_t>(size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    uint8_t c[3] = {255, 255, 255};
                    for (const Fill& f : fills) {
                        if (f.covers(px, py)) c[0] = f.r, c[1] = f.g, c[2] = f.b;
                    }
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                }
            }
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(sum[k] / 16));
            p[3] = 255;
        }
    }
    return image;
}

// A few overlapping shapes: a rectangle, a circle over it, a triangle, a ring and a
// thin tilted bar.
inline RgbaImage flat_illustration(uint32_t width = 320, uint32_t height = 240) {
    double s = width / 320.0;
    auto circle = [s](double cx, double cy, double r) {
        return [=](double x, double y) { return std::hypot(x - cx * s, y - cy * s) <= r * s; };
    };
    return paint(width, height,
                 {
                     {30, 90, 200, [s](double x, double y) { return x >= 20 * s && x < 150 * s && y >= 30 * s && y < 130 * s; }},
                     {220, 40, 40, circle(140, 120, 55)},
                     {40, 160, 70, [s](double x, double y) {
                          double u = x / s, v = y / s;  // triangle (200,200) (300,200) (250,110)
                          return v <= 200 && v >= 110 + 1.8 * std::abs(u - 250);
                      }},
                     {250, 200, 30, [s](double x, double y) {
                          double d = std::hypot(x - 250 * s, y - 60 * s);
                          return d <= 40 * s && d >= 22 * s;
                      }},
                     {20, 20, 20, [s](double x, double y) {
                          double u = x / s - 40, v = y / s - 200;  // bar tilted by 12 degrees
                          double along = u * 0.978 + v * 0.208, across = -u * 0.208 + v * 0.978;
                          return along >= 0 && along <= 140 && std::abs(across) <= 3;
                      }},
                 });
}

// Black strokes and a filled letter-like shape with a hole, on white.
inline RgbaImage black_drawing(uint32_t width = 200, uint32_t height = 150) {
    return paint(width, height,
                 {
                     {0, 0, 0, [](double x, double y) {
                          double d = std::hypot(x - 60, y - 70);
                          return d <= 40 && d >= 22;
                      }},
                     {0, 0, 0, [](double x, double y) { return x >= 120 && x <= 180 && y >= 30 && y <= 40; }},
                     {0, 0, 0, [](double x, double y) { return std::abs(x - 150 - 0.3 * (y - 80)) <= 4 && y >= 40 && y <= 130; }},
                 });
}

}  // namespace cedar::testing
