// quillory for benchmarks: the product's program, command table and settings, plus what a
// benchmark needs to watch it from outside. It prints "ready" once the page's first
// get_status has been answered, and offers bench_burst, which fires events from a thread
// that is not the window's, as the workers do.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "common/json_read.h"
#include "desktop/commands.h"
#include "desktop/program.h"
#include "platform/allocation_policy.h"
#include "platform/quiet_openmp.h"

namespace {

using cedar::OrderedJson;
using cedar::webview::AppHandle;
using cedar::webview::Invocation;

void report_ready_once() {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    std::puts("ready");
    std::fflush(stdout);
}

// Answers at once, so the page can start its clock before the first event leaves.
void start_burst(Invocation& call, const AppHandle& app) {
    auto count = cedar::read_argument<uint32_t>(call.args(), "bench_burst", "count");
    if (!count) return call.reject(count.error().to_string());
    call.resolve(OrderedJson(nullptr));
    std::thread([app, n = *count] {
        for (uint32_t i = 0; i < n; ++i) app.emit("bench:tick", OrderedJson{{"n", i}});
    }).detach();
}

bool bench_commands(Invocation& call, const AppHandle& app) {
    if (call.command() == "bench_burst") {
        start_burst(call, app);
        return true;
    }
    // get_status answers on the window's thread before dispatch returns; read the name
    // first because a task command leaves `call` moved from.
    bool is_status = call.command() == "get_status";
    bool handled = cedar::dispatch_command(call, app);
    if (handled && is_status) report_ready_once();
    return handled;
}

}  // namespace

CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS;  // as quillory's own main

int main(int argc, char** argv) {
    cedar::set_allocation_policy();
    return cedar::run_quillory(argc, argv, bench_commands);
}
