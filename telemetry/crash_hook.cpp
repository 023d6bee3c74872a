/*
 * On a panic, builds a report from the message, location, thread and stack, strips the user's
 * paths from it and stores it as one file, then hands the panic on to the hook that was there
 * before. The enabled flag and the folder are process-wide atomics, since a panic can strike on
 * another thread than the one that set them. Until both are set, write_crash_report returns
 * without doing anything.
 */
#include "telemetry/crash_hook.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/env.h"
#include "platform/files.h"
#include "telemetry/backtrace.h"
#include "telemetry/foreign_text.h"

namespace cedar {
namespace {

std::atomic<bool> reports_enabled{false};
// Set once and never freed, so every thread may read it at any moment.
std::atomic<const std::filesystem::path*> crash_dir{nullptr};

constexpr size_t kHomeMinBytes = 4;
constexpr size_t kUserNameMinBytes = 3;

// Every non-overlapping occurrence, left to right; `from` is never empty here.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

// Too short a value counts as unset: a HOME of "/" would otherwise turn every slash in the report
// into "~".
std::optional<std::string> env_of_length(const char* name, size_t min_bytes) {
    auto value = read_env_var(name);
    if (!value || value->size() < min_bytes) return std::nullopt;
    return value;
}

// Created only when absent and readable by the user alone: two crashing threads never
// mix their reports, and the report is nobody else's to read.
void store_report(const std::filesystem::path& dir, const std::string& text) {
    // An empty folder means the working folder, which needs no creating.
    if (!dir.empty()) (void)ensure_dir(dir);
    auto path = dir / kCrashFileName;
    // O_EXCL makes the check for an existing file and its creation one step, so of two threads
    // that both got past the earlier look only one opens it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)write_all_fd(fd, text);
    ::close(fd);
}

void crash_hook(const PanicHook& previous, const PanicInfo& info) {
    try {
        write_crash_report(info);
    } catch (const std::exception&) {
        // A report that cannot be made is not made; the panic goes on all the same.
    }
    // Runs whether or not a report was written, so the earlier hook still sees the panic.
    if (previous) {
        previous(info);
    } else {
        default_panic_hook(info);
    }
}

}  // namespace

// Relaxed order is enough because no other data is published through this flag.
void set_crash_reports_enabled(bool enabled) { reports_enabled.store(enabled, std::memory_order_relaxed); }
bool crash_reports_enabled() { return reports_enabled.load(std::memory_order_relaxed); }

void set_crash_dir_once(const std::filesystem::path& dir) {
    auto* candidate = new std::filesystem::path(dir);
    const std::filesystem::path* expected = nullptr;
    // Only the first caller finds null and stores its copy, which is fully built before other
    // threads can see it; a later caller deletes its own.
    if (!crash_dir.compare_exchange_strong(expected, candidate)) delete candidate;
}

void install_crash_hook() {
    // Symbol lookup is prepared before the hook goes in, so that a panic right afterwards can
    // already capture a stack. A second install would take this hook as its own `previous` and
    // chain to itself.
    prepare_backtrace();
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous = std::move(previous)](const PanicInfo& info) { crash_hook(previous, info); });
    install_terminate_panic();
}

std::string scrub_user_paths(std::string_view input) {
    std::string text(input);
    // The home folder goes first: with HOME=/home/anna, "/home/anna/x" becomes "~/x", whereas
    // replacing the name first would give "/home/~/x" and the home would no longer match.
    for (const char* name : {"USERPROFILE", "HOME"}) {
        auto home = env_of_length(name, kHomeMinBytes);
        if (!home) continue;
        text = replace_all(text, *home, "~");
        // Catches a backslash home that was written with forward slashes, as in C:/Users/anna.
        text = replace_all(text, replace_all(*home, "\\", "/"), "~");
    }
    for (const char* name : {"USERNAME", "USER"}) {
        auto user = env_of_length(name, kUserNameMinBytes);
        if (!user) continue;
        // The separators on both sides are required, so "/srv/anna/log" becomes "/srv/~/log" while
        // "/srv/annabel/log" stays.
        text = replace_all(text, "\\" + *user + "\\", "\\~\\");
        text = replace_all(text, "/" + *user + "/", "/~/");
    }
    return text;
}

std::string cut_to_bytes(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[limit] exists because the text is longer than limit. In UTF-8 a byte of the form
    // 10xxxxxx continues a character, so the cut moves back to a first byte: "aé" (61 C3 A9) cut
    // to 2 bytes becomes "a".
    size_t keep = limit;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text.resize(keep);
    return text;
}

// Scrubbing comes before cutting, since a cut through the middle of a home path would leave a
// piece that no longer matches.
CrashReport build_crash_report(const PanicInfo& info, std::string thread, std::string_view backtrace) {
    std::string message(info.message.value_or("non-string panic payload"));
    if (info.foreign) message = reduce_foreign_text(message);
    const PanicLocation& where = info.location;
    return CrashReport{
        .message = cut_to_bytes(scrub_user_paths(message), kCrashMessageLimit),
        .location = std::string(where.file) + ":" + std::to_string(where.line) + ":" + std::to_string(where.column),
        .thread = std::move(thread),
        .backtrace = cut_to_bytes(scrub_user_paths(backtrace), kCrashBacktraceLimit),
    };
}

void write_crash_report(const PanicInfo& info) {
    if (!crash_reports_enabled()) return;
    const std::filesystem::path* dir = crash_dir.load();
    if (dir == nullptr) return;
    // A report waits already: leave it, and spare the backtrace.
    auto existing = file_metadata(*dir / kCrashFileName);
    // If the metadata cannot be read the report is still attempted, and the exclusive open in
    // store_report decides.
    if (existing && existing->exists) return;
    CrashReport report = build_crash_report(info, panicking_thread_name(), capture_backtrace());
    store_report(*dir, crash_report_to_json(report));
}

}  // namespace cedar
