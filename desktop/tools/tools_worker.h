#pragma once
// The tools worker: owns the tools context (upscaler, font, watermark picture) and serves
// tools runs and previews one at a time in the order sent.

#include "common/channel.h"
#include "desktop/app_state.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

// The body of the thread "tools-worker"; returns when its channel closes.
void run_tools_worker(webview::AppHandle app, Settings settings, Receiver<ToolsJob> jobs);

}  // namespace cedar
