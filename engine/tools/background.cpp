#include "engine/tools/canvas_limit.h"
#include "engine/tools/compositing.h"
#include "engine/tools/operations.h"

namespace cedar {
namespace {

// The image copied, without blending, onto a canvas of `fill` grown by `width` on each side.
Result<RgbaImage> frame(const RgbaImage& image, uint32_t width, Color fill) {
    const uint64_t grow = 2 * uint64_t{width};
    const CanvasSize size = TRY(checked_canvas_size(image.width + grow, image.height + grow, "background"));
    RgbaImage canvas = filled_image(size.width, size.height, fill);
    place_image(canvas, image, width, width);
    return canvas;
}

}  // namespace

Result<RgbaImage> apply_background(RgbaImage image, const Background& background) {
    if (background.flatten) image = flatten_onto(image, *background.flatten);
    if (background.padding > 0) {
        image = TRY(frame(image, background.padding, background.paddingColor.value_or(kTransparent)));
    }
    if (background.border > 0) image = TRY(frame(image, background.border, background.borderColor));
    return image;
}

}  // namespace cedar
