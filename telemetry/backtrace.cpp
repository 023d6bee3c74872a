/*
 * Turns the calling thread's stack into numbered text lines, with one of two back ends chosen at
 * build time. With libbacktrace, a shared state made by prepare_backtrace is walked frame by frame
 * through callbacks that append to a Capture; without it, glibc's backtrace functions supply
 * ready-made symbol strings. Both stop at kMaxFrames and format through frame_line.
 */
#include "telemetry/backtrace.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#ifdef CEDAR_HAVE_LIBBACKTRACE
#include <backtrace.h>
#else
#include <execinfo.h>
#endif

namespace cedar {
namespace {

constexpr int kMaxFrames = 100;

// Right-aligns the index in four columns: 7 gives "   7: name" and 12 gives "  12: name". The size
// test keeps the unsigned subtraction from wrapping on longer numbers.
std::string frame_line(int index, std::string_view function) {
    std::string number = std::to_string(index);
    return std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": " + std::string(function) + "\n";
}

#ifdef CEDAR_HAVE_LIBBACKTRACE

std::string demangled(const char* symbol) {
    if (symbol == nullptr) return "<unknown>";
    int status = 0;
    // The demangler returns a malloc'd buffer, hence std::free. For a plain C name such as "main"
    // it reports failure, and the symbol is used as it stands.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

// Created once and kept for the life of the process; while it is null, capture_backtrace returns
// empty text.
backtrace_state* state = nullptr;

void ignore_error(void*, const char*, int) {}

struct Capture {
    std::string text;
    int frames = 0;
};

void on_symbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
    *static_cast<std::string*>(data) = demangled(symbol);
}

// Called by libbacktrace for each frame; a nonzero return ends the walk, here after frame 99.
int on_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
    auto* capture = static_cast<Capture*>(data);
    std::string name;
    if (function != nullptr) {
        name = demangled(function);
    } else {
        // Without debug information the symbol table may still know the name. The callback runs
        // before this call returns, so handing it the local `name` is fine; on an error `name`
        // stays empty.
        backtrace_syminfo(state, pc, on_symbol, ignore_error, &name);
        if (name.empty()) name = "<unknown>";
    }
    capture->text += frame_line(capture->frames, name);
    if (file != nullptr) capture->text += "             at " + std::string(file) + ":" + std::to_string(line) + "\n";
    return ++capture->frames >= kMaxFrames ? 1 : 0;
}

#endif

}  // namespace

#ifdef CEDAR_HAVE_LIBBACKTRACE

void prepare_backtrace() {
    if (state == nullptr) state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
}

std::string capture_backtrace() {
    if (state == nullptr) return {};
    Capture capture;
    backtrace_full(state, 0, on_frame, ignore_error, &capture);
    return capture.text;
}

#else

void prepare_backtrace() {
    // glibc loads its unwinder on first use; do that now rather than inside a crash.
    void* frame = nullptr;
    ::backtrace(&frame, 1);
}

std::string capture_backtrace() {
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    // backtrace_symbols allocates the pointers and strings as one block, so a single free releases
    // both. If it fails, the frames are still listed, as "<unknown>".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string text;
    for (int i = 0; i < count; ++i) text += frame_line(i, symbols ? symbols.get()[i] : "<unknown>");
    return text;
}

#endif

}  // namespace cedar
