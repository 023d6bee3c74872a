// The preview job: one picture under an operation list, shown to the page as a PNG file
// in the preview folder.

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "desktop/preview_files.h"
#include "desktop/tools/tools_events.h"
#include "desktop/tools/tools_jobs.h"
#include "engine/image/image.h"

namespace cedar {
namespace {

// {local}/view/tools-{id}.png, alpha kept.
Result<std::filesystem::path> write_tools_preview(const webview::AppHandle& app, JobId id, const RgbaImage& image) {
    const auto folder = TRY(preview_folder(app));
    return write_preview_file(folder, tools_preview_name(id), TRY(encode_png(image)));
}

// Previews are the program's own pictures, not files the user keeps, so any failure only
// leaves the preview unwritten.
std::optional<std::filesystem::path> write_preview(const webview::AppHandle& app, JobId id, const RgbaImage& image) {
    auto file = write_tools_preview(app, id, image);
    if (!file) return std::nullopt;
    return std::move(*file);
}

}  // namespace

void ToolsPreviewPlaces::show(std::span<const Op> ops, std::filesystem::path file) {
    std::optional<Shown>& slot = !first_ || std::ranges::equal(first_->ops, ops) ? first_ : preview_;
    if (!slot) slot.emplace();
    slot->ops.assign(ops.begin(), ops.end());
    slot->place.show(std::move(file));
}

void run_preview_job(const webview::AppHandle& app, ToolsContext& context, ToolsPreviewPlaces& shown,
                     const ToolsJob::Preview& job) {
    context.progress = nullptr;
    ToolsRunResult result = load_and_apply(job.path, job.ops, context);
    if (auto* image = std::get_if<RgbaImage>(&result)) {
        auto file = write_preview(app, job.id, *image);
        if (file) shown.show(job.ops, *file);
        app.emit(kToolsPreviewEvent, preview_result(job.id, *image, file));
    } else if (std::holds_alternative<Cancelled>(result)) {
        app.emit(kToolsPreviewEvent, preview_failure(job.id, std::string(Cancelled::kMessage)));
    } else {
        app.emit(kToolsPreviewEvent, preview_failure(job.id, std::get<Error>(result).to_string()));
    }
}

}  // namespace cedar
