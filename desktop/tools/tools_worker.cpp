#include "desktop/tools/tools_worker.h"

namespace cedar {

// Until the tools body exists, the worker takes its jobs and drops them.
void run_tools_worker(webview::AppHandle, Settings, Receiver<ToolsJob> jobs) {
    while (jobs.recv()) {
    }
}

}  // namespace cedar
