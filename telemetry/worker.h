#pragma once
// The analytics thread: its state record, start-up, batch upload and message loop.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "telemetry/http_client.h"
#include "telemetry/telemetry.h"

namespace cedar {

inline constexpr size_t kFlushCount = 20;
inline constexpr size_t kKeptAfterFailure = 500;
inline constexpr std::chrono::seconds kFlushAge{30};
inline constexpr std::chrono::seconds kWaitLimit{5};
inline constexpr const char* kInstallIdFileName = "telemetry-id";

// What `start_telemetry` hands the thread.
struct WorkerArgs {
    std::filesystem::path data_dir;
    std::string app;
    std::string version;
    bool enabled = false;
    std::string session_id;
    Instant session_start;
};

// The analytics thread's state, owned by that thread alone.
struct TelemetryWorker {
    std::string telemetry_url;
    std::string version;
    std::string install_id;
    std::string os;
    std::vector<Event> events;  // oldest first
    std::filesystem::path queue_path;
    std::filesystem::path crash_path;
    std::string session_id;
    Instant session_start;
    std::optional<HttpClient> client;  // none only when libcurl could give no handle
    std::string app;
    bool enabled = false;
};

// The install id in `data_dir`, made and stored when the file holds none.
std::string load_install_id(const std::filesystem::path& data_dir);
// Builds the record, restores the queue and sends a pending crash report (both only when
// enabled), then removes the queue file.
TelemetryWorker start_worker(const WorkerArgs& args);

// Uploads every queued event as one batch: emptied when accepted (2xx), otherwise kept
// and cut to the newest 500.
void flush(TelemetryWorker& worker);

struct WaitTimedOut {};
struct ChannelClosed {};
using WaitOutcome = std::variant<WorkerMessage, WaitTimedOut, ChannelClosed>;

// The message loop as a state machine over wait outcomes, reading time from `now`, so its
// timing rules run without real waiting.
class WorkerLoop {
public:
    WorkerLoop(TelemetryWorker& worker, NowFn now);

    // Handles one outcome and applies the per-turn upload rule; false when the loop ends
    // (Shutdown or every sender gone) and `shut_down` is due.
    bool handle(WaitOutcome outcome);
    // Records `app_close`, makes a last upload and stores what is left (only when enabled).
    void shut_down();

    Instant last_flush() const { return last_flush_; }

private:
    void set_enabled(bool enabled);
    void switch_off();
    void apply_flush_rule();

    TelemetryWorker& worker_;
    NowFn now_;
    Instant last_flush_;
};

// Removes a file if it is there; analytics never minds a failure.
void remove_quietly(const std::filesystem::path& path);

// The thread body: start-up, then the loop on the real clock until it ends.
void run_telemetry_worker(Receiver<WorkerMessage> receiver, WorkerArgs args);

}  // namespace cedar
