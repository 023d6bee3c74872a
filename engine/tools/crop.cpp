#include <algorithm>
#include <cstring>
#include <utility>

#include "common/numeric.h"
#include "engine/tools/operations.h"

namespace cedar {

// The kept rows move towards the front of the same buffer: row j lands at or before the
// place row j comes from, and after every row still to be read, so nothing is overwritten
// before it is moved and no second picture is ever held.
RgbaImage crop_rect(RgbaImage image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (uint32_t j = 0; j < height; ++j) {
        const size_t from = ((static_cast<size_t>(y) + j) * image.width + x) * 4;
        std::memmove(&image.pixels[j * row_bytes], &image.pixels[from], row_bytes);
    }
    image.pixels.resize(row_bytes * height);
    image.width = width;
    image.height = height;
    return image;
}

RgbaImage apply_crop(RgbaImage image, const Crop& crop) {
    const uint32_t W = image.width;
    const uint32_t H = image.height;
    if (W == 0 || H == 0 || crop.ratioW <= 0.0f || crop.ratioH <= 0.0f) return image;
    const float r = crop.ratioW / crop.ratioH;
    uint32_t w = W;
    uint32_t h = H;
    if (static_cast<float>(W) / static_cast<float>(H) > r) {
        w = std::min(W, std::max(1u, round_to<uint32_t>(static_cast<float>(H) * r)));
    } else {
        h = std::min(H, std::max(1u, round_to<uint32_t>(static_cast<float>(W) / r)));
    }
    const AnchorFractions at = anchor_fractions(crop.anchor);
    const uint32_t x = std::min(W, round_to<uint32_t>(static_cast<float>(W - w) * at.fx));
    const uint32_t y = std::min(H, round_to<uint32_t>(static_cast<float>(H - h) * at.fy));
    if (w == W && h == H) return image;
    return crop_rect(std::move(image), x, y, std::min(W - x, w), std::min(H - y, h));
}

}  // namespace cedar
