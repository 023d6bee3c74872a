/*
 * Runs the analytics thread: each turn waits for a message, lets the loop change the queue, then
 * uploads if enough events or enough time has built up. The queue, the enabled flag and the file
 * paths sit in one TelemetryWorker that the loop holds by reference, so the record must outlive
 * the loop. Once a turn returns false, shut_down has to follow, since it makes the last upload and
 * saves what remains.
 */
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/files.h"
#include "telemetry/worker.h"

namespace cedar {
namespace {

// One line per event, each written on its own: a failed line is skipped, not retried.
void store_queue(const std::filesystem::path& path, const std::vector<Event>& events) {
    auto opened = open_private_file(path);
    if (!opened) return;
    int fd = *opened;
    for (const Event& event : events) (void)write_all_fd(fd, event_to_json(event) + '\n');
    ::close(fd);
}

WaitOutcome wait_for_message(Receiver<WorkerMessage>& receiver, Instant deadline) {
    std::optional<WorkerMessage> message;
    switch (receiver.recv_until(deadline, message)) {
        case RecvStatus::Value: return std::move(*message);
        case RecvStatus::Timeout: return WaitTimedOut{};
        case RecvStatus::Closed: break;
    }
    return ChannelClosed{};
}

// An event the thread records itself, in the worker's session.
Event internal_event(const TelemetryWorker& worker, std::string_view name, std::optional<double> value,
                     Instant now) {
    return session_event(name, value, worker.session_id, worker.session_start, now);
}

}  // namespace

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The clock is read through now_ because now has already been moved from; this relies on now_
// being declared before last_flush_.
WorkerLoop::WorkerLoop(TelemetryWorker& worker, NowFn now)
    : worker_(worker), now_(std::move(now)), last_flush_(now_()) {}

bool WorkerLoop::handle(WaitOutcome outcome) {
    if (std::holds_alternative<ChannelClosed>(outcome)) return false;
    if (auto* message = std::get_if<WorkerMessage>(&outcome)) {
        if (std::holds_alternative<WorkerMessage::Shutdown>(message->value)) return false;
        if (auto* track = std::get_if<WorkerMessage::Track>(&message->value)) {
            if (worker_.enabled) worker_.events.push_back(std::move(track->event));
        } else {
            set_enabled(std::get<WorkerMessage::SetEnabled>(message->value).enabled);
        }
    }
    apply_flush_rule();
    return true;
}

void WorkerLoop::apply_flush_rule() {
    Instant now = now_();
    bool due_by_count = worker_.events.size() >= kFlushCount;
    // Age runs from the last upload or the loop's start, not from an event's arrival: after an
    // upload at 100 s, an event queued at 110 s waits for the first turn from 130 s, while one
    // queued at 140 s goes at once.
    bool due_by_age = !worker_.events.empty() && now >= last_flush_ && now - last_flush_ >= kFlushAge;
    if (!due_by_count && !due_by_age) return;
    flush(worker_);
    // The clock is read again because the upload itself takes time; a failed upload moves the mark
    // too.
    last_flush_ = now_();
}

void WorkerLoop::set_enabled(bool enabled) {
    if (enabled) {
        if (worker_.enabled) return;
        worker_.events.push_back(internal_event(worker_, "analytics_on", std::nullopt, now_()));
        worker_.enabled = true;
        return;
    }
    if (worker_.enabled) {
        // The switch itself still goes out, whatever the queue's size or age.
        worker_.events.push_back(internal_event(worker_, "analytics_off", std::nullopt, now_()));
        flush(worker_);
    }
    // Runs even when analytics was already off, and also drops events that a failed upload kept.
    switch_off();
}

// Forgets everything stored, a crash report waiting for upload included.
void WorkerLoop::switch_off() {
    worker_.enabled = false;
    worker_.events.clear();
    remove_quietly(worker_.queue_path);
    remove_quietly(worker_.crash_path);
}

void WorkerLoop::shut_down() {
    if (!worker_.enabled) return;
    Instant now = now_();
    worker_.events.push_back(
        internal_event(worker_, "app_close", elapsed_millis_exact(worker_.session_start, now), now));
    flush(worker_);
    // An accepted upload empties the queue, so only unsent events reach the file for the next
    // start.
    if (!worker_.events.empty()) store_queue(worker_.queue_path, worker_.events);
}

void run_telemetry_worker(Receiver<WorkerMessage> receiver, WorkerArgs args) {
    TelemetryWorker worker = start_worker(args);
    WorkerLoop loop(worker, MonoClock::now);
    // The wait limit gives a quiet channel its turns too, so the age rule is still checked.
    while (loop.handle(wait_for_message(receiver, MonoClock::now() + kWaitLimit))) {
    }
    loop.shut_down();
}

}  // namespace cedar
