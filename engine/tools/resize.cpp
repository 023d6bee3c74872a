#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "engine/image/image.h"
#include "engine/tools/canvas_limit.h"
#include "engine/tools/compositing.h"
#include "engine/tools/operations.h"

namespace cedar {
namespace {

float requested_scale(const Resize& resize, uint32_t W, uint32_t H) {
    const float fw = static_cast<float>(resize.width) / static_cast<float>(W);
    const float fh = static_cast<float>(resize.height) / static_cast<float>(H);
    switch (resize.mode) {
        case ResizeMode::fit:
        case ResizeMode::pad: return std::min(fw, fh);
        case ResizeMode::fill: return std::max(fw, fh);
        case ResizeMode::longEdge: return static_cast<float>(resize.longEdge) / static_cast<float>(std::max(W, H));
        case ResizeMode::percent: return resize.percent / 100.0f;
    }
    return 1.0f;
}

// The scale actually applied: 1 for an empty image, a scale that is not a finite positive
// number, or an enlargement that is not allowed.
float effective_scale(const Resize& resize, uint32_t W, uint32_t H) {
    if (W == 0 || H == 0) return 1.0f;
    const float s = requested_scale(resize, W, H);
    if (!std::isfinite(s) || s <= 0.0f) return 1.0f;
    if (s > 1.0f && !resize.allowEnlarge) return 1.0f;
    return s;
}

Result<RgbaImage> scale_image(RgbaImage image, float s) {
    if (std::fabs(s - 1.0f) < 0.000001f) return image;
    const uint32_t w = std::max(1u, round_to<uint32_t>(static_cast<float>(image.width) * s));
    const uint32_t h = std::max(1u, round_to<uint32_t>(static_cast<float>(image.height) * s));
    TRY(checked_canvas_size(w, h, "resize"));
    const ResizeFilter filter = s < 1.0f ? ResizeFilter::Lanczos3 : ResizeFilter::CatmullRom;
    return TRY_CTX(resize_image(image, w, h, filter), "resize");
}

// The centre of the image at most width x height, halved in whole pixels.
RgbaImage crop_centre(RgbaImage image, uint32_t width, uint32_t height) {
    const uint32_t w = image.width;
    const uint32_t h = image.height;
    const uint32_t cw = std::max(1u, std::min(w, width));
    const uint32_t ch = std::max(1u, std::min(h, height));
    if (cw == w && ch == h) return image;
    // cw exceeds w only for an empty image, where the window starts at 0.
    const uint32_t x = std::min(w, cw <= w ? (w - cw) / 2 : 0u);
    const uint32_t y = std::min(h, ch <= h ? (h - ch) / 2 : 0u);
    return crop_rect(std::move(image), x, y, std::min(w - x, cw), std::min(h - y, ch));
}

// The image centred, without blending, on a canvas at least width x height.
Result<RgbaImage> pad_centre(const RgbaImage& image, uint32_t width, uint32_t height, std::optional<Color> fill) {
    const uint32_t w = image.width;
    const uint32_t h = image.height;
    const CanvasSize size = TRY(checked_canvas_size(std::max({1u, w, width}), std::max({1u, h, height}), "resize"));
    RgbaImage canvas = filled_image(size.width, size.height, fill.value_or(kTransparent));
    place_image(canvas, image, (size.width - w) / 2, (size.height - h) / 2);
    return canvas;
}

}  // namespace

Result<RgbaImage> apply_resize(RgbaImage image, const Resize& resize) {
    const float s = effective_scale(resize, image.width, image.height);
    RgbaImage scaled = TRY(scale_image(std::move(image), s));
    switch (resize.mode) {
        case ResizeMode::fill: return crop_centre(std::move(scaled), resize.width, resize.height);
        case ResizeMode::pad: return pad_centre(scaled, resize.width, resize.height, resize.background);
        default: return scaled;
    }
}

}  // namespace cedar
