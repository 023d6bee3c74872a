#pragma once
// Panics: the end of a thread whose invariants are broken. A panic runs the process's
// panic hook on the failing thread (the crash hook, once installed, then the default hook
// that reports on standard error); then the thread ends, and on the main thread the
// process exits with 101.
//
// A worker thread ends by unwinding (pthread_exit), so destructors run and locks are
// released. A thread's top-level `catch (...)` must rethrow `abi::__forced_unwind`
// (<cxxabi.h>); swallowing it aborts the process.
//
// An exception that escapes a thread, or any other call of std::terminate, becomes a
// panic too once the crash hook is installed; C++ cannot end only that thread then, so
// the process exits with 101 from whichever thread it happened on.
//
// Panic messages must not carry secrets or user data.

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace cedar {

inline constexpr int kPanicExitCode = 101;

struct PanicLocation {
    std::string_view file;
    uint32_t line = 0;
    uint32_t column = 0;
};

struct PanicInfo {
    // The payload's text; none for a payload of another kind.
    std::optional<std::string_view> message;
    PanicLocation location;
    // The message is an exception's own text, written by a library: it may name files or
    // carry credentials.
    bool foreign = false;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Takes the current hook out, leaving the default hook in its place. On a thread that is
// panicking hooks cannot change: this returns an empty hook and `set_panic_hook` false.
PanicHook take_panic_hook();
bool set_panic_hook(PanicHook hook);

// The hook in place before any is set: "thread '{name}' panicked at {file}:{line}:{column}:"
// and the message on standard error.
void default_panic_hook(const PanicInfo& info);

// Turns std::terminate into a panic (see above).
void install_terminate_panic();

[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// The name reported for the calling thread: its own name, else "main" for the main thread,
// else "unnamed".
std::string panicking_thread_name();

}  // namespace cedar
