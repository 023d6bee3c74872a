/*
 * Builds the payload objects that the tools worker sends to the page for previews, per-file
 * progress and the end of a run. Each builder fills a Json object, which sorts its keys, and turns
 * it into OrderedJson only on return, so the sorted order is what gets written. The per-file
 * builders share one base object and add only what their state needs.
 */
#include "desktop/tools/tools_events.h"

#include <cmath>

#include "common/utf8.h"

namespace cedar {
namespace {

// Json objects keep their keys in byte order, the order free objects are written in.
Json item_base(const RunItem& item, std::string_view state) {
    Json payload;
    payload["id"] = item.id;
    payload["index"] = item.index;
    payload["path"] = item.path;
    payload["state"] = state;
    payload["total"] = item.total;
    return payload;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

OrderedJson preview_result(JobId id, const RgbaImage& image, const std::optional<std::filesystem::path>& file) {
    Json payload;
    payload["height"] = image.height;
    payload["id"] = id;
    // An image without a preview file still reports its size, with `ok` false and a null
    // `previewPath` but no `error` key, unlike preview_failure.
    payload["ok"] = file.has_value();
    payload["previewPath"] = file ? Json(path_to_text(*file)) : Json(nullptr);
    payload["width"] = image.width;
    return OrderedJson(payload);
}

OrderedJson preview_failure(JobId id, const std::string& error) {
    Json payload;
    payload["error"] = error;
    payload["id"] = id;
    payload["ok"] = false;
    return OrderedJson(payload);
}

OrderedJson item_working(const RunItem& item, float fraction, std::string_view label) {
    Json payload = item_base(item, "working");
    // JSON has no NaN or infinity, hence the null. Widening to double is exact, so 0.5f stays 0.5
    // while 0.1f becomes 0.10000000149011612.
    payload["fraction"] = std::isfinite(fraction) ? Json(static_cast<double>(fraction)) : Json(nullptr);
    payload["label"] = label;
    return OrderedJson(payload);
}

OrderedJson item_done(const RunItem& item, const std::filesystem::path& dest) {
    Json payload = item_base(item, "done");
    payload["dest"] = path_to_text(dest);
    return OrderedJson(payload);
}

OrderedJson item_error(const RunItem& item, const std::string& error) {
    Json payload = item_base(item, "error");
    payload["error"] = error;
    return OrderedJson(payload);
}

OrderedJson run_done(const RunSummary& summary) {
    Json payload;
    payload["cancelled"] = summary.cancelled;
    payload["device"] = optional_text(summary.device);
    payload["done"] = summary.done;
    payload["failed"] = summary.failed;
    payload["id"] = summary.id;
    payload["outDir"] = optional_text(summary.out_dir);
    payload["total"] = summary.total;
    return OrderedJson(payload);
}

}  // namespace cedar
