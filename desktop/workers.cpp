#include "desktop/workers.h"

#include <cxxabi.h>

#include <system_error>
#include <thread>

#include "desktop/edit/edit_worker.h"
#include "desktop/tools/tools_worker.h"
#include "platform/thread_name.h"
#include "telemetry/panic.h"

namespace cedar {
namespace {

// A worker that fails ends only itself, after the crash hook has seen it; later sends
// to it fail and are dropped by their senders.
template <class Body>
void start_worker(const char* name, Body body) {
    try {
        std::thread([name, body = std::move(body)]() mutable {
            set_thread_name(name);
            try {
                body();
            } catch (const abi::__forced_unwind&) {
                throw;  // a thread ending through pthread_exit must keep unwinding
            } catch (const std::exception& error) {
                panic(std::string("worker failed: ") + error.what());
            } catch (...) {
                panic("worker failed");
            }
        }).detach();
    } catch (const std::system_error& error) {
        panic(std::string("failed to spawn the ") + name + " thread: " + error.what());
    }
}

}  // namespace

void start_tools_worker(webview::AppHandle app, Settings settings, Receiver<ToolsJob> jobs) {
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
