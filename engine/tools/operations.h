#pragma once
// The operations the tools run applies itself. Each takes the image by value and returns
// a new one. Those that may grow the canvas check its size against kMaxCanvasPixels and
// can fail with an error naming the operation; the others cannot fail.

#include <cstdint>

#include "common/error.h"
#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"

namespace cedar {

// Cuts away a border of the colour the corners agree on.
RgbaImage apply_trim(RgbaImage image, const Trim& trim);

// Cuts the image to the aspect ratio ratioW : ratioH, the window placed by the anchor.
RgbaImage apply_crop(RgbaImage image, const Crop& crop);

// Fits, fills, pads or scales the image to the target of its mode.
Result<RgbaImage> apply_resize(RgbaImage image, const Resize& resize);

// Quarter turns clockwise, then the horizontal flip, then the vertical one.
RgbaImage apply_rotate(RgbaImage image, const Rotate& rotate);

// The picture with a soft drop shadow cast by its alpha, on a canvas grown to hold both.
Result<RgbaImage> apply_shadow(RgbaImage image, const Shadow& shadow);

// Flatten onto a colour, then pad, then frame with a border.
Result<RgbaImage> apply_background(RgbaImage image, const Background& background);

// Automatic levels, then brightness, contrast, saturation or grey, then sharpening.
RgbaImage adjust_image(RgbaImage image, const Adjust& adjust);

// The sub-rectangle (x, y, width, height), which must lie inside the image, cut out in
// the image's own buffer.
RgbaImage crop_rect(RgbaImage image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

}  // namespace cedar
