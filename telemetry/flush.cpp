/*
 * Posts the worker's queued events as one JSON batch and clears the queue once the server accepts
 * it. After a failure the events stay for the next flush, trimmed to a fixed number so that the
 * queue cannot keep growing while posts fail.
 */
#include "telemetry/worker.h"

namespace cedar {
namespace {

Json batch_body(const TelemetryWorker& worker) {
    Json events = Json::array();
    // Reaches the underlying array to reserve its space before the events are added.
    events.get_ref<Json::array_t&>().reserve(worker.events.size());
    for (const Event& event : worker.events) events.push_back(event_to_body_object(event));
    return Json{{"app", worker.app},
                {"events", std::move(events)},
                {"installId", worker.install_id},
                {"os", worker.os},
                {"version", worker.version}};
}

bool accepted(std::optional<uint16_t> status) { return status && *status >= 200 && *status <= 299; }

}  // namespace

void flush(TelemetryWorker& worker) {
    if (worker.events.empty() || !worker.enabled) return;
    // Stays empty when there is no client, which then counts as a failed post.
    std::optional<uint16_t> status;
    if (worker.client) status = worker.client->post_json(worker.telemetry_url, batch_body(worker));
    if (accepted(status)) {
        worker.events.clear();
        return;
    }
    // Drops events from the front and keeps the last kKeptAfterFailure; without the size test, the
    // end of the range would lie before its beginning.
    if (worker.events.size() > kKeptAfterFailure) {
        worker.events.erase(worker.events.begin(),
                            worker.events.end() - static_cast<std::ptrdiff_t>(kKeptAfterFailure));
    }
}

}  // namespace cedar
