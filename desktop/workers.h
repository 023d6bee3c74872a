#pragma once
// The two worker threads of the desktop program and their start.

#include <memory>

#include "common/channel.h"
#include "desktop/app_state.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

// Each starts a detached thread with the default stack; a thread that cannot be started
// is a broken start-up and panics.
void start_tools_worker(webview::AppHandle app, Settings settings, Receiver<ToolsJob> jobs);
void start_edit_worker(webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                       std::shared_ptr<SharedStatus> status);

}  // namespace cedar
