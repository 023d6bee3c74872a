#include "desktop/edit/edit_events.h"

#include <cmath>

#include "engine/image/image.h"
#include "platform/files.h"

namespace cedar {

std::optional<std::string> write_preview(const webview::AppHandle& app, uint64_t number, const RgbImage& image) {
    auto local = app.local_app_folder();
    if (!local) return std::nullopt;
    const auto folder = *local / "view";
    if (!ensure_dir(folder)) return std::nullopt;
    const auto file = folder / (std::to_string(number) + ".png");
    auto png = encode_png(image, PngPacking::stored);
    if (!png || !write_file(file, *png)) return std::nullopt;
    return file.string();
}

Json fraction_json(float fraction) {
    if (!std::isfinite(fraction)) return nullptr;
    return static_cast<double>(fraction);
}

Json preview_payload(uint64_t id, const std::optional<std::string>& preview_path) {
    return Json{{"id", id}, {"ok", true}, {"previewPath", preview_path ? Json(*preview_path) : Json(nullptr)}};
}

Json failure_payload(uint64_t id, std::string_view error) {
    return Json{{"error", error}, {"id", id}, {"ok", false}};
}

void emit_event(const webview::AppHandle& app, std::string_view event, const Json& payload) {
    app.emit(std::string(event), OrderedJson(payload));
}

}  // namespace cedar
