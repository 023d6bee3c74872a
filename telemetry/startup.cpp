/*
 * Decides whether analytics may run, then starts it. An opt-out found by the marker file or the
 * registry sets a process-wide flag that nothing here clears and that outweighs the user's
 * setting. The opt-out test must therefore come before the switch is computed. The worker thread
 * receives the channel's receiving end, and the returned handle keeps the sending end with the
 * same session id and start.
 */
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/app_dirs.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/thread_name.h"
#include "telemetry/crash_hook.h"
#include "telemetry/worker.h"

namespace cedar {
namespace {

constexpr const char* kOptOutMarker = "no_analytics.txt";
constexpr size_t kSessionIdBytes = 8;

std::atomic<bool> opted_out{false};

// Any existing entry that is not a folder counts; its content is never read.
bool marker_in(const std::filesystem::path& dir) {
    auto metadata = file_metadata(dir / kOptOutMarker);
    return metadata && metadata->exists && !metadata->is_dir;
}

bool registry_opts_out() {
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        auto value = read_registry_dword(root, "Software\\Cedarlume", "DisableAnalytics");
        // Either root is enough: a zero or absent value for the current user does not cancel a
        // nonzero one for the machine.
        if (value && *value != 0) return true;
    }
    return false;
}

bool enabled_by(std::optional<bool> analytics) {
    // An absent setting counts as on, but a found opt-out gives false even for an explicit true.
    // Relaxed order suffices because the flag guards no other data.
    return analytics.value_or(true) && !opted_out.load(std::memory_order_relaxed);
}

void telemetry_worker_entry(Receiver<WorkerMessage> receiver, WorkerArgs args) {
    set_thread_name("telemetry");
    // An exception leaving a thread's entry function would call std::terminate and end the whole
    // process. Only std::exception is caught, so the forced unwinding of pthread_exit passes
    // through.
    try {
        run_telemetry_worker(std::move(receiver), std::move(args));
    } catch (const std::exception&) {
        // Analytics is best effort: a failure ends the thread without a word, and later
        // messages are dropped by their senders.
    }
}

}  // namespace

std::filesystem::path analytics_data_dir() { return roaming_app_dir().value_or(std::filesystem::path{}); }

bool analytics_opted_out(const std::filesystem::path& data_dir) {
    auto program = program_dir();
    // An empty program folder is skipped, since joining the marker's name to it would test the
    // working folder instead.
    bool found = (program && !program->empty() && marker_in(*program)) || marker_in(data_dir) || registry_opts_out();
    // Stored only when found, so a later call that finds nothing cannot lift an earlier opt-out.
    if (found) opted_out.store(true, std::memory_order_relaxed);
    return found;
}

void init_crash_reports(const std::filesystem::path& crash_dir, bool enabled) {
    static std::once_flag hook_installed;
    // The folder and the switch are set before the hook goes in, so a crash right after
    // installation finds both ready.
    set_crash_dir_once(crash_dir);
    set_crash_reports_enabled(enabled);
    std::call_once(hook_installed, install_crash_hook);
}

TelemetryHandle start_telemetry(const std::filesystem::path& data_dir, std::string app, std::string version,
                                bool enabled) {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    std::string session_id = random_hex(kSessionIdBytes);
    Instant session_start = MonoClock::now();
    // The session id is copied here because the handle takes the original at the end.
    WorkerArgs args{data_dir, std::move(app), std::move(version), enabled, session_id, session_start};
    try {
        std::thread(telemetry_worker_entry, std::move(receiver), std::move(args)).detach();
    } catch (const std::system_error&) {
        // Not started: the receiver is gone with it, so every later send is dropped.
    }
    return TelemetryHandle(std::move(sender), session_start, std::move(session_id));
}

void set_analytics_enabled(const TelemetryHandle& handle, std::optional<bool> analytics) {
    bool enabled = enabled_by(analytics);
    // The crash switch is set directly, so it changes even if the message to the worker is
    // dropped.
    set_crash_reports_enabled(enabled);
    send_worker_message(handle.sender, {WorkerMessage::SetEnabled{enabled}});
}

TelemetryHandle setup_analytics(std::optional<bool> analytics_setting, std::string version) {
    std::filesystem::path data_dir = analytics_data_dir();
    // The result can be ignored because enabled_by reads the stored flag on the next line.
    analytics_opted_out(data_dir);
    bool enabled = enabled_by(analytics_setting);
    init_crash_reports(data_dir, enabled);
    TelemetryHandle handle = start_telemetry(data_dir, kAnalyticsAppName, std::move(version), enabled);
    track(handle, kAppOpen);
    return handle;
}

}  // namespace cedar
