#pragma once
// The edit worker: owns the engine, the open picture and the last result, and serves the
// edit jobs one at a time in the order sent.

#include <memory>

#include "common/channel.h"
#include "desktop/app_state.h"
#include "desktop/edit/engine_seam.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

// The body of the thread "edit-worker"; returns when its channel closes or after a
// failed load.
void run_edit_worker(webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                     std::shared_ptr<SharedStatus> status);

// The same over any engine.
void run_edit_worker_with(const EngineSeam& seam, webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                          std::shared_ptr<SharedStatus> status);

}  // namespace cedar
