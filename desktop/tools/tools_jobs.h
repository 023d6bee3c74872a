#pragma once
// The two jobs of the tools worker. Both work in the worker's one tools context, so the
// opened upscaler, the watermark font and the last watermark picture serve every job.

#include <span>
#include <string>

#include "desktop/app_state.h"
#include "desktop/webview/app_handle.h"
#include "engine/tools/tools_context.h"

namespace cedar {

// Reads one picture, turned upright by its stored orientation only when `ops` holds
// straighten, and applies `ops` in order with the context's callback, if any.
ToolsRunResult load_and_apply(const std::string& path, std::span<const Op> ops, ToolsContext& context);

// Sends exactly one edit:tools-preview; a preview has no callback and cannot be cancelled.
void run_preview_job(const webview::AppHandle& app, ToolsContext& context, const ToolsJob::Preview& job);

// Sends the per-file edit:tools-progress events and exactly one edit:tools-done.
void run_tools_job(const webview::AppHandle& app, ToolsContext& context, const ToolsJob::Run& job);

}  // namespace cedar
