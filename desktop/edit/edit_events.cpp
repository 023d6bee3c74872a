#include "desktop/edit/edit_events.h"

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "desktop/preview_files.h"
#include "engine/image/image.h"

namespace cedar {

namespace {

// A picture larger than a pane can show, scaled down to what it shows; none for one that
// fits, which is written as it is (every edit result at the page's sizes). The pane is at
// most the screen, and a 4K or 5K screen at twice the scale gives half a maximised window
// about 2,560 device pixels either way; the worker keeps the full picture for edits and saves.
Result<std::optional<RgbImage>> scaled_for_display(const RgbImage& image) {
    const uint32_t long_edge = std::max(image.width, image.height);
    if (long_edge <= kPreviewLongEdge) return std::nullopt;
    const auto scaled = [&](uint32_t side) {
        const uint64_t exact = (uint64_t{side} * kPreviewLongEdge + long_edge / 2) / long_edge;
        return static_cast<uint32_t>(std::max<uint64_t>(exact, 1));
    };
    return TRY(resize_image(image, scaled(image.width), scaled(image.height), ResizeFilter::CatmullRom));
}

Result<std::filesystem::path> write_display_preview(const webview::AppHandle& app, uint64_t number,
                                                     const RgbImage& image) {
    const auto folder = TRY(preview_folder(app));
    const auto scaled = TRY(scaled_for_display(image));
    const auto png = TRY(encode_png(scaled ? *scaled : image, PngPacking::stored));
    return write_preview_file(folder, numbered_preview_name(number), png);
}

}  // namespace

std::optional<std::filesystem::path> write_preview(const webview::AppHandle& app, uint64_t number,
                                                   const RgbImage& image) {
    auto file = write_display_preview(app, number, image);
    if (!file) return std::nullopt;
    return std::move(*file);
}

Json fraction_json(float fraction) {
    if (!std::isfinite(fraction)) return nullptr;
    return static_cast<double>(fraction);
}

Json preview_payload(uint64_t id, const std::optional<std::filesystem::path>& preview) {
    return Json{{"id", id}, {"ok", true}, {"previewPath", preview ? Json(path_to_text(*preview)) : Json(nullptr)}};
}

Json failure_payload(uint64_t id, std::string_view error) {
    return Json{{"error", error}, {"id", id}, {"ok", false}};
}

void emit_event(const webview::AppHandle& app, std::string_view event, const Json& payload) {
    app.emit(std::string(event), OrderedJson(payload));
}

}  // namespace cedar
