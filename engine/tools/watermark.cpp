// The watermark operation: choosing the mode, the cached picture and its size, and the
// placement of the mark.

#include "engine/tools/watermark.h"

#include <cmath>
#include <string>

#include "common/numeric.h"
#include "engine/image/image.h"
#include "engine/tools/canvas_limit.h"
#include "engine/tools/compositing.h"
#include "platform/path_text.h"
#include "common/utf8.h"

namespace cedar {
namespace {

bool is_blank(const std::optional<std::string>& text) { return !text || trim_white_space(*text).empty(); }

// The cached picture when the path text is the same, else the file decoded by its
// extension (and then cached); a failure leaves the cache as it was.
Result<RgbaImage> watermark_picture(const std::string& path, ToolsContext& context) {
    if (context.watermark_cache && context.watermark_cache->path == path) return context.watermark_cache->picture;
    const std::filesystem::path file = TRY_CTX(path_from_text(path), "open watermark " + path);
    RgbaImage picture = TRY_CTX(open_image_by_extension(file), "open watermark " + path);
    context.watermark_cache = WatermarkPicture{path, picture};
    return picture;
}

// The picture's width becomes `scale` percent of the image's shorter side; its height
// follows, keeping the aspect ratio up to rounding.
Result<RgbaImage> scaled_picture(RgbaImage picture, float scale, uint32_t width, uint32_t height) {
    const float shorter = static_cast<float>(std::min(width, height));
    float target = round_half_away(scale / 100.0f * shorter);
    if (!(target >= 1.0f)) target = 1.0f;  // not-a-number included
    const float f = target / static_cast<float>(picture.width);
    if (std::fabs(f - 1.0f) < 0.000001f) return picture;
    const uint64_t w = std::max<uint32_t>(round_to<uint32_t>(static_cast<float>(picture.width) * f), 1);
    const uint64_t h = std::max<uint32_t>(round_to<uint32_t>(static_cast<float>(picture.height) * f), 1);
    const CanvasSize size = TRY(checked_canvas_size(w, h, "watermark"));
    return resize_image(picture, size.width, size.height, f < 1.0f ? ResizeFilter::Lanczos3 : ResizeFilter::CatmullRom);
}

}  // namespace

Result<RgbaImage> apply_watermark(RgbaImage image, const Watermark& entry, ToolsContext& context) {
    RgbaImage mark;
    if (!is_blank(entry.image)) {
        RgbaImage picture = TRY(watermark_picture(*entry.image, context));
        mark = TRY(scaled_picture(std::move(picture), entry.scale, image.width, image.height));
    } else if (!is_blank(entry.text)) {
        const WatermarkFont* font = TRY(load_watermark_font(context));
        mark = TRY(render_text_watermark(*font, *entry.text, entry.size, entry.color));
    } else {
        return image;
    }
    return place_watermark(std::move(image), mark, entry);
}

RgbaImage place_watermark(RgbaImage image, const RgbaImage& mark, const Watermark& entry) {
    const int64_t width = image.width, height = image.height, margin = entry.margin;
    if (!entry.tile) {
        const AnchorFractions at = anchor_fractions(entry.position);
        const int64_t free_x = std::max<int64_t>(width - int64_t{mark.width} - 2 * margin, 0);
        const int64_t free_y = std::max<int64_t>(height - int64_t{mark.height} - 2 * margin, 0);
        const int64_t x = margin + round_to<int64_t>(at.fx * static_cast<float>(free_x));
        const int64_t y = margin + round_to<int64_t>(at.fy * static_cast<float>(free_y));
        overlay_with_opacity(image, mark, x, y, entry.opacity);
        return image;
    }
    const int64_t step_x = std::max<int64_t>(int64_t{mark.width} + margin, 1);
    const int64_t step_y = std::max<int64_t>(int64_t{mark.height} + margin, 1);
    int64_t row = 0;
    for (int64_t y = -(step_y / 2); y < height; y += step_y, ++row) {
        for (int64_t x = row % 2 == 0 ? -(step_x / 2) : 0; x < width; x += step_x) {
            overlay_with_opacity(image, mark, x, y, entry.opacity);
        }
    }
    return image;
}

}  // namespace cedar
