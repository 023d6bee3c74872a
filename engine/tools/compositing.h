#pragma once
// The pixel compositing the operations and writers share. Their single-precision
// arithmetic, its order and the rounding decide the exact bytes of every composited
// result, so none of it may be regrouped into integer or premultiplied shortcuts.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"

namespace cedar {

// A canvas of the given size with every pixel `fill`.
RgbaImage filled_image(uint32_t width, uint32_t height, Color fill);

// The pixel at (x, y); the image must hold it.
inline Color pixel_at(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Source over destination with straight alpha; `destination` points at four bytes R, G,
// B, A. A fully transparent source leaves the destination as it is, alpha included.
void blend_pixel(uint8_t* destination, Color source);

// The image blended over a canvas of `color`, every alpha then set to 255.
RgbaImage flatten_onto(const RgbaImage& image, Color color);

// Copies `image` into `canvas` at (x, y) without blending, cut at the canvas edges.
void place_image(RgbaImage& canvas, const RgbaImage& image, uint32_t x, uint32_t y);

// Blends `image` onto `canvas` at (x, y) with its alpha scaled by `opacity` (limited to
// 0..1); parts outside the canvas, on any side, are skipped.
void overlay_with_opacity(RgbaImage& canvas, const RgbaImage& image, int64_t x, int64_t y, float opacity);

// The standard alpha blend of `image` onto `canvas` at (x, y), results truncated.
void overlay_image(RgbaImage& canvas, const RgbaImage& image, uint32_t x, uint32_t y);

struct SplitImage {
    RgbImage rgb;
    std::optional<std::vector<uint8_t>> alpha;  // one byte a pixel; none when every alpha is 255
};

SplitImage split_alpha(const RgbaImage& image);

}  // namespace cedar
