#pragma once
// What the edit jobs leave for the page: preview files in {local}/view and the payloads
// of their events (free objects, keys in byte order).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "engine/image/image_types.h"

namespace cedar {

// Edit results are previewed under the job id with bit 40 set, so they never meet the
// previews of opened pictures.
inline constexpr uint64_t kResultPreviewBit = uint64_t{1} << 40;

// The longest side of a preview file: larger pictures are shown scaled down to it.
inline constexpr uint32_t kPreviewLongEdge = 2560;

// Writes "{number}.png" into {local}/view (created when missing), scaled down to
// kPreviewLongEdge, and answers its path; none when any step fails. The rows are stored,
// not deflated: the page reads the file at once and the user waits for every millisecond
// of its encoding (at 1024 x 768, stored takes a few ms where fast deflate took about 170).
std::optional<std::filesystem::path> write_preview(const webview::AppHandle& app, uint64_t number,
                                                   const RgbImage& image);

// A progress value widened to 64 bits; null when it is NaN or infinite.
Json fraction_json(float fraction);
// {id, ok: true, previewPath: text or null}
Json preview_payload(uint64_t id, const std::optional<std::filesystem::path>& preview);
// {error, id, ok: false}
Json failure_payload(uint64_t id, std::string_view error);

void emit_event(const webview::AppHandle& app, std::string_view event, const Json& payload);

}  // namespace cedar
