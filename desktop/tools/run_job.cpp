// The run job: one operation list over many files, one output file each, with per-file
// progress and cancellation at the next file, operation or upscaler tile.

#include <variant>

#include "common/utf8.h"
#include "desktop/tools/output_path.h"
#include "desktop/tools/tools_events.h"
#include "desktop/tools/tools_jobs.h"
#include "engine/edit/session.h"
#include "engine/upscale/upscale.h"

namespace cedar {
namespace {

// The callback of one file: every report becomes a "working" event, and the answer tells
// the tools whether the run may go on.
ToolsProgressCallback progress_callback(const webview::AppHandle& app, RunItem item, CancelFlag cancel) {
    return [app, item, cancel](float fraction, std::string_view label) {
        app.emit(kToolsProgressEvent, item_working(item, fraction, label));
        return !cancel.is_set();
    };
}

// One file: its written output, its failure, or the run's cancellation. The image is
// released before the next file is read.
std::variant<std::filesystem::path, Cancelled, Error> process_file(const ToolsJob::Run& job, const std::string& path,
                                                                   ToolsContext& context) {
    ToolsRunResult result = load_and_apply(path, job.ops, context);
    if (std::holds_alternative<Cancelled>(result)) return Cancelled{};
    if (auto* error = std::get_if<Error>(&result)) return std::move(*error);
    auto written = write_new_output(std::get<RgbaImage>(result), path, job.output);
    if (!written) return std::move(written).error();
    return std::move(*written);
}

std::optional<std::string> upscaler_device(const ToolsContext& context) {
    if (!context.upscaler) return std::nullopt;
    return std::string(device_name(context.upscaler->device));
}

}  // namespace

void run_tools_job(const webview::AppHandle& app, ToolsContext& context, const ToolsJob::Run& job) {
    RunSummary summary{.id = job.id, .total = job.paths.size()};
    if (job.output.dest) summary.out_dir = path_to_text(*job.output.dest);
    for (size_t index = 0; index < job.paths.size() && !job.cancel.is_set(); ++index) {
        const RunItem item{job.id, index, job.paths.size(), job.paths[index]};
        context.progress = progress_callback(app, item, job.cancel);
        auto outcome = process_file(job, item.path, context);
        context.progress = nullptr;
        if (std::holds_alternative<Cancelled>(outcome)) break;
        if (auto* error = std::get_if<Error>(&outcome)) {
            app.emit(kToolsProgressEvent, item_error(item, error->to_string()));
            ++summary.failed;
            continue;
        }
        const auto& dest = std::get<std::filesystem::path>(outcome);
        if (!summary.out_dir) summary.out_dir = path_to_text(dest.parent_path());
        app.emit(kToolsProgressEvent, item_done(item, dest));
        ++summary.done;
    }
    summary.cancelled = job.cancel.is_set();
    summary.device = upscaler_device(context);
    app.emit(kToolsDoneEvent, run_done(summary));
}

}  // namespace cedar
