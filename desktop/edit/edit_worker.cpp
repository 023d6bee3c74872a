#include "desktop/edit/edit_worker.h"

namespace cedar {

// Until the editing body exists, the worker takes its jobs and drops them: the channel,
// the ids and the status are already the real ones.
void run_edit_worker(webview::AppHandle, Settings, Receiver<EditJob> jobs, std::shared_ptr<SharedStatus>) {
    while (jobs.recv()) {
    }
}

}  // namespace cedar
