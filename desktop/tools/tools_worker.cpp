#include "desktop/tools/tools_worker.h"

#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "desktop/idle_heap.h"
#include "desktop/models/manifest.h"
#include "desktop/tools/tools_jobs.h"
#include "platform/env.h"

namespace cedar {
namespace {

// Worked out once at start and kept across rebuilds of the context: a changed `gpu`
// reaches the tools only at the next start of the program.
bool tools_cpu_only(const Settings& settings) {
    return settings.gpu == "off" || read_env_var_os("EDIT_CPU").has_value();
}

// A folder named by EDIT_TOOLS_MODEL_DIR is used unchecked, even an empty name.
std::optional<std::filesystem::path> tools_model_folder(const webview::AppHandle& app) {
    if (auto named = read_env_var_os("EDIT_TOOLS_MODEL_DIR")) return std::filesystem::path(*named);
    return find_tools_models(app);
}

// A path's parts as a comparison sees them: repeated separators, a trailing one and "."
// after the first part make no difference.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> kept;
    for (const std::filesystem::path& part : path) {
        if (part.empty() || (part == "." && !kept.empty())) continue;
        kept.push_back(part);
    }
    return kept;
}

bool same_folder(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return components(*a) == components(*b);
}

ToolsContext fresh_context(std::optional<std::filesystem::path> models_dir, bool cpu_only) {
    ToolsContext context;
    context.models_dir = std::move(models_dir);
    context.cpu_only = cpu_only;
    return context;
}

}  // namespace

void run_tools_worker(webview::AppHandle app, Settings settings, Receiver<ToolsJob> jobs) {
    const bool cpu_only = tools_cpu_only(settings);
    ToolsContext context = fresh_context(tools_model_folder(app), cpu_only);
    ToolsPreviewPlaces shown_previews;
    while (auto job = next_job(jobs)) {
        // A model set downloaded or removed meanwhile takes effect now, with empty caches.
        auto folder = tools_model_folder(app);
        if (!same_folder(folder, context.models_dir)) {
            context = fresh_context(std::move(folder), cpu_only);
        }
        if (const auto* preview = std::get_if<ToolsJob::Preview>(&job->value)) {
            run_preview_job(app, context, shown_previews, *preview);
        } else {
            run_tools_job(app, context, std::get<ToolsJob::Run>(job->value));
        }
    }
}

}  // namespace cedar
