#pragma once
// The crash hook: turns a panic on any thread into one report, `crash-pending.json` in
// the crash folder, for upload at the next start. Silent in every outcome.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "telemetry/panic.h"
#include "telemetry/records.h"

namespace cedar {

inline constexpr size_t kCrashMessageLimit = 2000;
inline constexpr size_t kCrashBacktraceLimit = 8000;

// Process-wide switches the hook reads at every panic.
void set_crash_reports_enabled(bool enabled);
bool crash_reports_enabled();
// The first folder stays; later calls are ignored.
void set_crash_dir_once(const std::filesystem::path& dir);

// Puts the crash hook in front of the current panic hook and turns std::terminate into a
// panic. Callers run it once per process.
void install_crash_hook();

// Replaces the user's home folder (USERPROFILE, HOME; at least 4 bytes) by "~" and the user
// name between separators (USERNAME, USER; at least 3 bytes) by "~", reading the
// environment at each call.
std::string scrub_user_paths(std::string_view text);
// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cut_to_bytes(std::string text, size_t limit);
// The report for `info` on a thread of that name with that backtrace text; a foreign
// message is reduced before the scrub.
CrashReport build_crash_report(const PanicInfo& info, std::string thread, std::string_view backtrace);
// Writes the report unless reports are off, no folder is set or a report waits already.
void write_crash_report(const PanicInfo& info);

}  // namespace cedar
