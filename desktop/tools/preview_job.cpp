// The preview job: one picture under an operation list, shown to the page as a PNG file
// in the preview folder.

#include <optional>
#include <string>
#include <variant>

#include "desktop/tools/tools_events.h"
#include "desktop/tools/tools_jobs.h"
#include "engine/image/image.h"
#include "platform/files.h"

namespace cedar {
namespace {

// {local}/view/tools-{id}.png, alpha kept. Previews are the program's own pictures, not
// files the user keeps, so any failure only leaves the preview unwritten.
std::optional<std::filesystem::path> write_preview(const webview::AppHandle& app, JobId id, const RgbaImage& image) {
    auto local = app.local_app_folder();
    if (!local) return std::nullopt;
    const std::filesystem::path folder = *local / "view";
    if (!ensure_dir(folder)) return std::nullopt;
    auto encoded = encode_png(image);
    if (!encoded) return std::nullopt;
    std::filesystem::path file = folder / ("tools-" + std::to_string(id) + ".png");
    if (!write_file(file, *encoded)) return std::nullopt;
    return file;
}

}  // namespace

void run_preview_job(const webview::AppHandle& app, ToolsContext& context, const ToolsJob::Preview& job) {
    context.progress = nullptr;
    ToolsRunResult result = load_and_apply(job.path, job.ops, context);
    if (auto* image = std::get_if<RgbaImage>(&result)) {
        app.emit(kToolsPreviewEvent, preview_result(job.id, *image, write_preview(app, job.id, *image)));
    } else if (std::holds_alternative<Cancelled>(result)) {
        app.emit(kToolsPreviewEvent, preview_failure(job.id, std::string(Cancelled::kMessage)));
    } else {
        app.emit(kToolsPreviewEvent, preview_failure(job.id, std::get<Error>(result).to_string()));
    }
}

}  // namespace cedar
