/*
 * Starts the tools and edit workers on threads of their own, moving all that each one needs into
 * the closure that start_worker runs there.
 */
#include "desktop/workers.h"

#include "desktop/edit/edit_worker.h"
#include "desktop/tools/tools_worker.h"
#include "desktop/worker_thread.h"

namespace cedar {

void start_tools_worker(webview::AppHandle app, Settings settings, Receiver<ToolsJob> jobs) {
    // `mutable` lets the body move its captures on to the worker; they are spent after that, so
    // the closure can run only once.
    start_worker("tools-worker", [app = std::move(app), settings = std::move(settings),
                                  jobs = std::move(jobs)]() mutable {
        run_tools_worker(std::move(app), std::move(settings), std::move(jobs));
    });
}

void start_edit_worker(webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                       std::shared_ptr<SharedStatus> status) {
    start_worker("edit-worker", [app = std::move(app), settings = std::move(settings), jobs = std::move(jobs),
                                 status = std::move(status)]() mutable {
        run_edit_worker(std::move(app), std::move(settings), std::move(jobs), std::move(status));
    });
}

}  // namespace cedar
