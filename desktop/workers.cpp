#include "desktop/workers.h"

#include <system_error>
#include <thread>

#include "platform/thread_name.h"
#include "telemetry/panic.h"

namespace cedar {
namespace {

// Until the editing and tools bodies exist, a worker takes its jobs and drops them: the
// channels, the ids and the status are already the real ones.
template <class Job>
void drain_jobs(Receiver<Job>& jobs) {
    while (jobs.recv()) {
    }
}

template <class Body>
void start_worker(const char* name, Body body) {
    try {
        std::thread([name, body = std::move(body)]() mutable {
            set_thread_name(name);
            try {
                body();
            } catch (const std::exception& error) {
                panic(std::string("worker failed: ") + error.what());
            }
        }).detach();
    } catch (const std::system_error& error) {
        panic(std::string("failed to spawn the ") + name + " thread: " + error.what());
    }
}

}  // namespace

void start_tools_worker(webview::AppHandle app, Settings settings, Receiver<ToolsJob> jobs) {
    start_worker("tools-worker", [app = std::move(app), settings = std::move(settings),
                                  jobs = std::move(jobs)]() mutable { drain_jobs(jobs); });
}

void start_edit_worker(webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                       std::shared_ptr<SharedStatus> status) {
    start_worker("edit-worker", [app = std::move(app), settings = std::move(settings), jobs = std::move(jobs),
                                 status = std::move(status)]() mutable { drain_jobs(jobs); });
}

}  // namespace cedar
