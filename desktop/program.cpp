// The start of quillory: the context on its own thread, the application, the exit.

#include "desktop/program.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "desktop/app_context.h"
#include "desktop/page_table.h"
#include "desktop/setup.h"
#include "desktop/webview/render_policy.h"
#include "platform/thread_name.h"
#include "telemetry/panic.h"

namespace cedar {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Lives on the waiting thread's stack. Optional, because the slot has to exist before the context
// does.
struct ContextJob {
    std::optional<webview::AppContext> context;
};

// Thread entry point. An exception must not leave it, so a failed build ends the whole process
// here; a return therefore means that `context` is filled.
void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = build_app_context(webview::compiled_page_assets());
    } catch (const std::exception&) {
        std::fputs("the generated application context failed during its creation\n", stderr);
        _exit(kPanicExitCode);
    }
    return nullptr;
}

// Built on a thread of its own with a large stack while this thread waits.
webview::AppContext build_context_on_own_thread() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    // The join runs only if the thread was created, and it keeps `job` alive until build_context
    // has finished with it.
    if (pthread_create(&thread, &attributes, build_context, &job) != 0 || pthread_join(thread, nullptr) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        _exit(kPanicExitCode);
    }
    pthread_attr_destroy(&attributes);
    return std::move(*job.context);
}

// Compares whole arguments and skips the program's name: "--automation=1" does not match
// "--automation".
bool has_flag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (flag == argv[i]) return true;
    }
    return false;
}

}  // namespace

// The display is checked before the context is built and before run_app gets the setup hook, so
// without one the function can simply return 1: no worker has been started yet.
int run_quillory(int argc, char** argv, webview::CommandHandler commands) {
    set_thread_name("main");
    // Automation is for WebDriver tests only and must be asked for explicitly.
    const bool automation = has_flag(argc, argv, "--automation");
    webview::paint_on_cpu_under_software_gl(automation);
    if (!webview::display_available()) {
        std::fputs(
            "quillory: no graphical display is available (DISPLAY and WAYLAND_DISPLAY are unset or unreachable).\n"
            "Start it from a desktop session, or under a virtual display with `xvfb-run quillory`.\n"
            "To use the editor without a display, point an MCP client at `quillbridge`, the MCP server.\n",
            stderr);
        return 1;
    }
    webview::RunOptions options{.automation = automation};
    webview::AppHooks hooks{
        .setup = setup_app,
        .commands = std::move(commands),
        .on_exit = on_app_exit,
        .on_second_instance = on_second_instance,
    };
    // The context is an argument, so it is complete, and its thread joined, before run_app begins.
    auto status = webview::run_app(build_context_on_own_thread(), std::move(hooks), options);
    // _exit does not flush stdio buffers, so whatever is still held in them has to go out here.
    std::fflush(nullptr);
    if (!status) {
        std::fprintf(stderr, "error while running Cedarlume Edit: %s\n", status.error().to_string().c_str());
        _exit(kPanicExitCode);
    }
    // Workers are never joined: they must not meet static destructors.
    _exit(*status);
}

}  // namespace cedar
