#include "telemetry/panic.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <mutex>
#include <shared_mutex>

#include "platform/files.h"
#include "platform/thread_name.h"

namespace cedar {
namespace {

// Hooks run under the shared lock, so a hook is never replaced while it runs.
std::shared_mutex hook_lock;
PanicHook current_hook;  // empty: the default hook
thread_local bool panicking = false;

bool is_main_thread() { return ::gettid() == ::getpid(); }

void run_hook(const PanicInfo& info) {
    std::shared_lock lock(hook_lock);
    if (current_hook) {
        current_hook(info);
    } else {
        default_panic_hook(info);
    }
}

[[noreturn]] void exit_process() {
    std::fflush(nullptr);
    ::_exit(kPanicExitCode);
}

[[noreturn]] void end_panicking_thread() {
    if (is_main_thread()) exit_process();
    ::pthread_exit(nullptr);
}

[[noreturn]] void on_terminate() noexcept {
    // Reached again while a panic unwinds its thread (a noexcept frame on the way): the
    // hook has run already.
    if (panicking) exit_process();
    panicking = true;
    std::string text;
    bool has_text = false;
    if (auto exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            text = e.what();
            has_text = true;
        } catch (...) {
        }
    } else {
        text = "terminate called without an active exception";
        has_text = true;
    }
    bool foreign = has_text && std::current_exception() != nullptr;
    PanicInfo info{has_text ? std::optional<std::string_view>(text) : std::nullopt, {"unknown", 0, 0}, foreign};
    run_hook(info);
    exit_process();
}

}  // namespace

PanicHook take_panic_hook() {
    if (panicking) return {};
    std::unique_lock lock(hook_lock);
    return std::exchange(current_hook, PanicHook{});
}

bool set_panic_hook(PanicHook hook) {
    if (panicking) return false;
    std::unique_lock lock(hook_lock);
    current_hook = std::move(hook);
    return true;
}

std::string panicking_thread_name() {
    // Only a name this program gave counts: the OS hands an unnamed thread the name of
    // the thread that started it.
    std::string name = given_thread_name();
    if (!name.empty()) return name;
    return is_main_thread() ? "main" : "unnamed";
}

void default_panic_hook(const PanicInfo& info) {
    const PanicLocation& where = info.location;
    std::string text = "thread '" + panicking_thread_name() + "' panicked at " + std::string(where.file) + ":" +
                       std::to_string(where.line) + ":" + std::to_string(where.column) + ":\n" +
                       std::string(info.message.value_or("non-string panic payload")) + "\n";
    (void)write_all_fd(STDERR_FILENO, text);
}

void install_terminate_panic() { std::set_terminate(on_terminate); }

void panic(std::string_view message, std::source_location where) {
    if (panicking) std::abort();  // a panic inside a panic hook
    panicking = true;
    run_hook(PanicInfo{message, {where.file_name(), where.line(), where.column()}});
    end_panicking_thread();
}

}  // namespace cedar
