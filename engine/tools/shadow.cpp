/*
 * Draws a soft shadow from the picture's alpha and puts the picture on top. shadow_layout fixes
 * the canvas size and both corners, and the later steps index by it without clipping. The alpha
 * goes into a float mask at the shadow's corner, is blurred there, and is painted over the
 * background in the shadow colour; the picture is blended last so that it covers its own shadow.
 * The canvas size is checked before the mask and the canvas are allocated.
 */
#include <algorithm>
#include <cstdlib>

#include "common/numeric.h"
#include "engine/tools/box_blur.h"
#include "engine/tools/canvas_limit.h"
#include "engine/tools/compositing.h"
#include "engine/tools/operations.h"

namespace cedar {
namespace {

struct ShadowLayout {
    CanvasSize canvas;
    uint64_t px, py;  // the picture's top-left corner
    uint64_t sx, sy;  // the shadow's top-left corner
};

// Sizes in 64 bits: blur, margin and offsets are request numbers and could wrap 32 bits.
Result<ShadowLayout> shadow_layout(const RgbaImage& image, const Shadow& shadow) {
    const uint64_t e = uint64_t{shadow.blur} + shadow.margin;
    // Widening before std::abs matters: the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const uint64_t ax = static_cast<uint64_t>(std::abs(int64_t{shadow.offsetX}));
    const uint64_t ay = static_cast<uint64_t>(std::abs(int64_t{shadow.offsetY}));
    ShadowLayout layout{};
    layout.canvas = TRY(checked_canvas_size(image.width + 2 * e + ax, image.height + 2 * e + ay, "shadow"));
    // A negative offset moves the picture away from the edge to make room for the shadow. Width
    // 100, blur 10, margin 5 and offsetX -8 give e = 15, a canvas 138 wide, px = 23 and sx = 15;
    // offsetX 8 gives px = 15 and sx = 23. So sx and sy never fall below e.
    layout.px = e + (shadow.offsetX < 0 ? ax : 0);
    layout.py = e + (shadow.offsetY < 0 ? ay : 0);
    layout.sx = static_cast<uint64_t>(static_cast<int64_t>(layout.px) + shadow.offsetX);
    layout.sy = static_cast<uint64_t>(static_cast<int64_t>(layout.py) + shadow.offsetY);
    return layout;
}

std::vector<float> alpha_mask(const RgbaImage& image, const ShadowLayout& layout) {
    const uint64_t cw = layout.canvas.width;
    // The mask is as large as the canvas and zero around the picture, which leaves the blur room
    // to spread.
    std::vector<float> mask(cw * layout.canvas.height, 0.0f);
    for (uint64_t y = 0; y < image.height; ++y) {
        for (uint64_t x = 0; x < image.width; ++x) {
            mask[(layout.sy + y) * cw + layout.sx + x] = image.pixels[(y * image.width + x) * 4 + 3] / 255.0f;
        }
    }
    return mask;
}

void draw_shadow(RgbaImage& canvas, const std::vector<float>& mask, Color color, float opacity) {
    const float o = std::min(std::max(opacity, 0.0f), 1.0f);
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < int64_t{canvas.height}; ++y) {
        const uint64_t row = static_cast<uint64_t>(y) * canvas.width;
        for (uint64_t x = 0; x < canvas.width; ++x) {
            const float v = mask[row + x] * o;
            if (v <= 0.0f) continue;
            // Mask, opacity and the colour's own alpha multiply: 0.5 * 0.5 * 200 gives alpha 50.
            const uint8_t alpha = round_to<uint8_t>(v * color.a);
            blend_pixel(&canvas.pixels[(row + x) * 4], Color{color.r, color.g, color.b, alpha});
        }
    }
}

}  // namespace

Result<RgbaImage> apply_shadow(RgbaImage image, const Shadow& shadow) {
    const ShadowLayout layout = TRY(shadow_layout(image, shadow));
    std::vector<float> mask = alpha_mask(image, layout);
    if (shadow.blur > 0) {
        std::vector<float> scratch;
        // Half the blur, rounded up: 5 gives 3 and 1 gives 1, so a blur above zero never ends as
        // radius 0. Subtracting avoids blur + 1, which could wrap.
        const uint64_t radius = shadow.blur - shadow.blur / 2;
        box_blur_three_rounds(mask, scratch, layout.canvas.width, layout.canvas.height, radius);
    }
    RgbaImage canvas =
        filled_image(layout.canvas.width, layout.canvas.height, shadow.background.value_or(kTransparent));
    draw_shadow(canvas, mask, shadow.color, shadow.opacity);
    overlay_image(canvas, image, static_cast<uint32_t>(layout.px), static_cast<uint32_t>(layout.py));
    return canvas;
}

}  // namespace cedar
