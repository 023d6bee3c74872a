/*
 * Blends and copies 8-bit RGBA pixels whose colours are not premultiplied, in two ways that round
 * differently. blend_pixel rounds to nearest and serves flatten_onto and overlay_with_opacity,
 * while overlay_image runs its own loop and truncates, so one cannot replace the other without
 * changing bytes. The functions that put an image on a canvas first ask covered_part which image
 * pixels land inside it, and then index both buffers with no further check. They change the canvas
 * in place and rely on every buffer holding width * height * 4 bytes.
 */
#include "engine/tools/compositing.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace cedar {
namespace {

// The 64-bit coordinates keep y * width from wrapping at 32 bits. Nothing is checked against the
// image, so callers clip first.
uint8_t* pixel_ptr(RgbaImage& image, uint64_t x, uint64_t y) {
    return &image.pixels[(y * image.width + x) * 4];
}

const uint8_t* pixel_ptr(const RgbaImage& image, uint64_t x, uint64_t y) {
    return &image.pixels[(y * image.width + x) * 4];
}

// The part of `image` that lands inside `canvas` when its corner is at (x, y):
// columns [i0, i1) and rows [j0, j1) of the image.
struct Covered {
    int64_t i0, i1, j0, j1;
};

// On a canvas 10 wide, an image 6 wide at x = -2 gives columns [2, 6), and at x = 7 gives [0, 3).
// An image wholly outside gives an end at or below the start (x = 12 gives [0, -2)), so a loop
// over the range does nothing.
Covered covered_part(const RgbaImage& canvas, const RgbaImage& image, int64_t x, int64_t y) {
    Covered c;
    c.i0 = std::max<int64_t>(0, -x);
    c.j0 = std::max<int64_t>(0, -y);
    c.i1 = std::min<int64_t>(image.width, int64_t{canvas.width} - x);
    c.j1 = std::min<int64_t>(image.height, int64_t{canvas.height} - y);
    return c;
}

// One channel of the standard blend, in [0, 1].
float blend_channel(float f, float a_f, float g, float a_g, float a_out) {
    // Divides by a_out, so the caller must rule out zero first.
    return (f * a_f + (g * a_g) * (1.0f - a_f)) / a_out;
}

}  // namespace

RgbaImage filled_image(uint32_t width, uint32_t height, Color fill) {
    RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    const uint8_t bytes[4] = {fill.r, fill.g, fill.b, fill.a};
    for (size_t i = 0; i < image.pixels.size(); i += 4) std::copy_n(bytes, 4, &image.pixels[i]);
    return image;
}

// The colours are weighted by alpha, summed, and divided by the resulting alpha to make them
// straight again. Source 200 with alpha 51 (a = 0.2) over an opaque 100 gives 100 * 0.8 + 200 *
// 0.2 = 120, and alpha stays 255. The old destination[3] is read before the loop and replaced only
// after it.
void blend_pixel(uint8_t* destination, Color source) {
    const float a = source.a / 255.0f;
    if (a <= 0.0f) return;
    const float b = destination[3] / 255.0f;
    const float c = 1.0f - a;
    const float out_a = c * b + a;
    const float m = std::max(out_a, 0.000001f);
    const uint8_t src[3] = {source.r, source.g, source.b};
    for (int k = 0; k < 3; ++k) {
        destination[k] = round_to<uint8_t>(((destination[k] * b) * c + src[k] * a) / m);
    }
    destination[3] = round_to<uint8_t>(out_a * 255.0f);
}

RgbaImage flatten_onto(const RgbaImage& image, Color color) {
    RgbaImage canvas = filled_image(image.width, image.height, color);
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < int64_t{image.height}; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* target = pixel_ptr(canvas, x, y);
            blend_pixel(target, pixel_at(image, x, static_cast<uint32_t>(y)));
            // The blend gives less than 255 where both `color` and the image pixel are not opaque,
            // so alpha is forced here.
            target[3] = 255;
        }
    }
    return canvas;
}

void place_image(RgbaImage& canvas, const RgbaImage& image, uint32_t x, uint32_t y) {
    // Letting only x <= width and y <= height through keeps c.i1 and c.j1 from going negative; a
    // negative c.i1 would become a huge byte count in the cast below. As x and y are unsigned, i0
    // and j0 are 0 and rows are copied from column 0.
    if (x > canvas.width || y > canvas.height) return;
    const Covered c = covered_part(canvas, image, x, y);
    const size_t row_bytes = static_cast<size_t>(c.i1) * 4;
    for (int64_t j = 0; j < c.j1; ++j) {
        std::copy_n(pixel_ptr(image, 0, j), row_bytes, pixel_ptr(canvas, x, y + j));
    }
}

void overlay_with_opacity(RgbaImage& canvas, const RgbaImage& image, int64_t x, int64_t y, float opacity) {
    const float o = std::min(std::max(opacity, 0.0f), 1.0f);
    const Covered c = covered_part(canvas, image, x, y);
    for (int64_t j = c.j0; j < c.j1; ++j) {
        for (int64_t i = c.i0; i < c.i1; ++i) {
            Color source = pixel_at(image, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
            // Opacity is folded into an 8-bit alpha before blending: alpha 200 at opacity 0.25
            // becomes 50. An alpha that rounds to 0 leaves the canvas pixel untouched.
            source.a = round_to<uint8_t>(source.a * o);
            blend_pixel(pixel_ptr(canvas, x + i, y + j), source);
        }
    }
}

void overlay_image(RgbaImage& canvas, const RgbaImage& image, uint32_t x, uint32_t y) {
    if (x > canvas.width || y > canvas.height) return;
    const Covered c = covered_part(canvas, image, x, y);
    for (int64_t j = 0; j < c.j1; ++j) {
        for (int64_t i = 0; i < c.i1; ++i) {
            const uint8_t* f = pixel_ptr(image, i, j);
            uint8_t* g = pixel_ptr(canvas, x + i, y + j);
            if (f[3] == 0) continue;
            // An opaque pixel is copied byte for byte, so it avoids the float round trip and the
            // truncation below.
            if (f[3] == 255) {
                std::copy_n(f, 4, g);
                continue;
            }
            const float a_f = f[3] / 255.0f;
            const float a_g = g[3] / 255.0f;
            const float a_out = (a_g + a_f) - a_g * a_f;
            if (a_out == 0.0f) continue;
            for (int k = 0; k < 3; ++k) {
                float v = blend_channel(f[k] / 255.0f, a_f, g[k] / 255.0f, a_g, a_out);
                // Truncation shows here: 104 with alpha 51 over an opaque 100 comes to 100.8 and
                // is stored as 100, where blend_pixel would store 101.
                g[k] = saturating_cast<uint8_t>(v * 255.0f);
            }
            g[3] = saturating_cast<uint8_t>(a_out * 255.0f);
        }
    }
}

SplitImage split_alpha(const RgbaImage& image) {
    const size_t count = static_cast<size_t>(image.width) * image.height;
    SplitImage split{RgbImage{image.width, image.height, std::vector<uint8_t>(count * 3)}, std::nullopt};
    std::vector<uint8_t> alpha(count);
    bool opaque = true;
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(&image.pixels[i * 4], 3, &split.rgb.pixels[i * 3]);
        alpha[i] = image.pixels[i * 4 + 3];
        opaque = opaque && alpha[i] == 255;
    }
    // The alpha plane is filled in any case but handed over only if some pixel is below 255. An
    // image without pixels counts as opaque.
    if (!opaque) split.alpha = std::move(alpha);
    return split;
}

}  // namespace cedar
