#pragma once
// Usage analytics and crash reports of the desktop program.
//
// What the desktop calls:
//   setup step:   handle = setup_analytics(settings.analytics, version_text);
//                 (or the steps one by one: analytics_data_dir, analytics_opted_out,
//                  init_crash_reports, start_telemetry, track(handle, kAppOpen))
//   set_settings: set_analytics_enabled(handle, new_settings.analytics) on every call,
//                 before settings.json is written
//   exit event:   shutdown(handle) (sends Shutdown, then sleeps 400 ms)
//   usage events: track / track_value / track_tools_run with the names below
//   broken invariants: cedar::panic (telemetry/panic.h)
// Everything here is best effort and silent: no error reaches the user or a log, and
// with analytics off nothing is sent.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/channel.h"
#include "telemetry/clock.h"
#include "telemetry/records.h"

namespace cedar {

// Usage event names tracked by the desktop backend.
inline constexpr std::string_view kAppOpen = "app_open";
inline constexpr std::string_view kSettingsOpen = "settings_open";
inline constexpr std::string_view kExportImage = "export_image";
inline constexpr std::string_view kEditRun = "edit_run";  // value: milliseconds (elapsed_millis_exact)
inline constexpr std::string_view kBatchRun = "batch_run";  // value: number of paths
inline constexpr std::string_view kToolsRun = "tools_run";  // value: number of paths
inline constexpr std::string_view kModelDownload = "model_download";
inline constexpr std::string_view kToolsModelDownload = "tools_model_download";
inline constexpr const char* kAnalyticsAppName = "edit";

// A message on the analytics channel, whose one receiver is the thread "telemetry".
struct WorkerMessage {
    struct Track {
        Event event;
    };
    struct SetEnabled {
        bool enabled;
    };
    struct Shutdown {};
    std::variant<Track, SetEnabled, Shutdown> value;
};

// The backend's way into analytics: one per process, kept in the application state and
// borrowed from any thread; never copied.
struct TelemetryHandle {
    Sender<WorkerMessage> sender;
    Instant session_start;
    std::string session_id;  // 16 lowercase hex digits

    TelemetryHandle(Sender<WorkerMessage> sender, Instant session_start, std::string session_id)
        : sender(std::move(sender)), session_start(session_start), session_id(std::move(session_id)) {}
    TelemetryHandle(TelemetryHandle&&) noexcept = default;
    TelemetryHandle(const TelemetryHandle&) = delete;
    TelemetryHandle& operator=(const TelemetryHandle&) = delete;
};

// An event stamped with a session and the whole milliseconds since it began at `now`.
Event session_event(std::string_view name, std::optional<double> value, const std::string& session_id,
                    Instant session_start, Instant now);
// The same for the handle's session.
Event make_event(const TelemetryHandle& handle, std::string_view name, std::optional<double> value,
                 Instant now = MonoClock::now());

// False when the analytics thread has ended or never started; the message is dropped.
bool send_worker_message(const Sender<WorkerMessage>& sender, WorkerMessage message);

// Never block, never fail visibly: an event for an ended thread is dropped.
void track(const TelemetryHandle& handle, std::string_view name);
void track_value(const TelemetryHandle& handle, std::string_view name, double value);
// The events of one tools run: `tools_run` with the number of paths, then "tools_op_{kind}"
// once per distinct kind in order of first occurrence, then "tools_out_{format}" (jpeg as
// "jpg"). The caller tracks nothing when there are no paths.
void track_tools_run(const TelemetryHandle& handle, size_t path_count, std::span<const std::string> op_kinds,
                     std::string_view output_format);
// Asks the analytics thread to finish, then sleeps 400 ms whatever happened.
void shutdown(const TelemetryHandle& handle);

// The folder of the analytics files: the roaming application folder, or the empty path
// (the working folder) when it cannot be resolved.
std::filesystem::path analytics_data_dir();
// True when "no_analytics.txt" lies beside the program or in `data_dir`, or the registry
// says so (it has no counterpart here); then analytics stays off for the whole process.
bool analytics_opted_out(const std::filesystem::path& data_dir);
// Stores the crash folder (first call wins), sets whether crashes are reported, and
// installs the crash hook once per process.
void init_crash_reports(const std::filesystem::path& crash_dir, bool enabled);
// Starts the detached thread "telemetry"; a thread that cannot start is ignored and the
// handle's messages are then dropped.
TelemetryHandle start_telemetry(const std::filesystem::path& data_dir, std::string app, std::string version,
                                bool enabled);
// Switches analytics and crash reports by the `analytics` setting (absent counts as on),
// never on after an opt-out was found at start.
void set_analytics_enabled(const TelemetryHandle& handle, std::optional<bool> analytics);

// The analytics part of the desktop's setup step, in order: data folder, opt-out test,
// crash reports, the thread with the application name "edit", then `app_open`.
TelemetryHandle setup_analytics(std::optional<bool> analytics_setting, std::string version);

}  // namespace cedar
