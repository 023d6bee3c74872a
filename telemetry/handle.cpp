/*
 * Turns calls from the program into messages on the analytics channel. An event takes its session
 * id and start from the handle, is stamped with the time passed since that start, and goes out as
 * a WorkerMessage. The tracking calls ignore the result of the send, so their callers never learn
 * that an event was dropped.
 */
#include <algorithm>
#include <thread>
#include <vector>

#include "telemetry/telemetry.h"

namespace cedar {
namespace {

constexpr std::chrono::milliseconds kShutdownGrace{400};

// The match is exact and case-sensitive: "jpeg" becomes "jpg", while "JPEG" or "png" passes
// through unchanged.
std::string_view output_format_text(std::string_view format) { return format == "jpeg" ? "jpg" : format; }

}  // namespace

Event session_event(std::string_view name, std::optional<double> value, const std::string& session_id,
                    Instant session_start, Instant now) {
    return Event{.e = std::string(name), .d = value, .s = session_id, .t = elapsed_millis(session_start, now)};
}

Event make_event(const TelemetryHandle& handle, std::string_view name, std::optional<double> value, Instant now) {
    return session_event(name, value, handle.session_id, handle.session_start, now);
}

bool send_worker_message(const Sender<WorkerMessage>& sender, WorkerMessage message) {
    return sender.send(std::move(message));
}

void track(const TelemetryHandle& handle, std::string_view name) {
    send_worker_message(handle.sender, {WorkerMessage::Track{make_event(handle, name, std::nullopt)}});
}

void track_value(const TelemetryHandle& handle, std::string_view name, double value) {
    send_worker_message(handle.sender, {WorkerMessage::Track{make_event(handle, name, value)}});
}

void track_tools_run(const TelemetryHandle& handle, size_t path_count, std::span<const std::string> op_kinds,
                     std::string_view output_format) {
    track_value(handle, kToolsRun, static_cast<double>(path_count));
    std::vector<std::string_view> seen;
    for (const std::string& kind : op_kinds) {
        // Kinds "crop", "resize", "crop" give one event each for crop and resize. The views in
        // `seen` borrow from `op_kinds`, which outlives them.
        if (std::ranges::find(seen, kind) != seen.end()) continue;
        seen.push_back(kind);
        track(handle, "tools_op_" + kind);
    }
    track(handle, "tools_out_" + std::string(output_format_text(output_format)));
}

void shutdown(const TelemetryHandle& handle) {
    send_worker_message(handle.sender, {WorkerMessage::Shutdown{}});
    // The worker thread is detached and cannot be joined, so this pause is what gives it time to
    // finish.
    std::this_thread::sleep_for(kShutdownGrace);
}

}  // namespace cedar
