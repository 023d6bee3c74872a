#pragma once
// The two jobs of the tools worker. Both work in the worker's one tools context, so the
// opened upscaler, the watermark font and the last watermark picture serve every job.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "desktop/app_state.h"
#include "desktop/preview_files.h"
#include "desktop/webview/app_handle.h"
#include "engine/tools/tools_context.h"

namespace cedar {

// Reads one picture, turned upright by its stored orientation only when `ops` holds
// straighten, and applies `ops` in order with the context's callback, if any.
ToolsRunResult load_and_apply(const std::string& path, std::span<const Op> ops, ToolsContext& context);

// The tools pictures on the page: the first file as stored, asked for first and always
// under one list, and the preview under the chosen list. The newest file of each list
// stands and removes the one it replaces; a file of a new list takes the preview's place.
class ToolsPreviewPlaces {
public:
    void show(std::span<const Op> ops, std::filesystem::path file);

private:
    struct Shown {
        std::vector<Op> ops;
        PreviewPlace place;
    };
    std::optional<Shown> first_;
    std::optional<Shown> preview_;
};

// Sends exactly one edit:tools-preview; a preview has no callback and cannot be cancelled.
void run_preview_job(const webview::AppHandle& app, ToolsContext& context, ToolsPreviewPlaces& shown,
                     const ToolsJob::Preview& job);

// Sends the per-file edit:tools-progress events and exactly one edit:tools-done.
void run_tools_job(const webview::AppHandle& app, ToolsContext& context, const ToolsJob::Run& job);

}  // namespace cedar
