/*
 * Carries named events from emitting threads to the page's listeners. emit queues an event and
 * wakes the window's thread, which calls take_delivery to match the whole queue against the
 * listeners and write one JSON batch. The mutex covers the queue alone; the listener list has no
 * lock and depends on staying on the window's thread.
 */
#include "desktop/webview/event_hub.h"

#include <algorithm>
#include <utility>

#include "common/json_read.h"

namespace cedar::webview {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

Result<EventTarget> read_event_target(const Json& value) {
    constexpr std::string_view kKinds[] = {"Any", "Window", "Webview"};
    if (!value.is_object()) return std::unexpected(invalid_type(value, "an event target"));
    auto kind = value.find("kind");
    if (kind == value.end()) return std::unexpected(missing_field("kind"));
    EventTarget target{.kind = TRY(read_enum<EventTarget::Kind>(*kind, kKinds)), .label = {}};
    // A label sent along with "Any" is ignored; the other two kinds fail without one.
    if (target.kind == EventTarget::Kind::any) return target;
    auto label = value.find("label");
    if (label == value.end()) return std::unexpected(missing_field("label"));
    target.label = TRY(read_string(*label));
    return target;
}

EventHub::EventHub(std::function<void()> wake) : wake_(std::move(wake)) {}

uint64_t EventHub::listen(std::string event, EventTarget target, uint64_t handler) {
    uint64_t id = next_listener_id_++;
    listeners_.push_back({std::move(event), std::move(target), handler, id});
    return id;
}

void EventHub::unlisten(std::string_view event, uint64_t event_id) {
    // Id and name must both match; an unknown pair removes nothing.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

// The id counter runs on, so an id held from before cannot match a later listener.
void EventHub::forget_listeners() { listeners_.clear(); }

void EventHub::emit(std::string event, OrderedJson payload, EventTarget target) {
    bool was_empty;
    {
        std::lock_guard lock(queue_mutex_);
        // Read under the same lock as the push, so of several threads emitting at once just one
        // sees the empty queue and wakes. The wake itself comes after the lock is released.
        was_empty = queue_.empty();
        queue_.push_back({std::move(event), std::move(payload), std::move(target)});
    }
    // One wake per batch: the drain takes everything queued by then.
    if (was_empty) wake_();
}

// An event for any target reaches every listener of its name; one for a labelled target
// reaches listeners of any target and those registered for that label.
bool EventHub::reaches(const Listener& listener, const Pending& pending, std::string_view webview_label) const {
    if (listener.event != pending.event) return false;
    if (pending.target.kind == EventTarget::Kind::any || listener.target.kind == EventTarget::Kind::any) return true;
    // Kinds are not compared here: an event for window "main" also reaches a listener registered
    // for webview "main", provided "main" is the webview being served.
    return pending.target.label == listener.target.label && pending.target.label == webview_label;
}

std::optional<std::string> EventHub::take_delivery(std::string_view webview_label) {
    std::deque<Pending> pending;
    {
        std::lock_guard lock(queue_mutex_);
        // The swap leaves the queue empty, so an emit during the matching below wakes again and
        // lands in the next batch.
        pending.swap(queue_);
    }
    OrderedJson batch = OrderedJson::array();
    for (Pending& event : pending) {
        for (const Listener& listener : listeners_) {
            if (!reaches(listener, event, webview_label)) continue;
            OrderedJson item;
            item["event"] = event.event;
            item["handler"] = listener.handler;
            item["id"] = listener.id;
            // Copied, not moved, because several listeners may receive the same event.
            item["payload"] = event.payload;
            batch.push_back(std::move(item));
        }
    }
    if (batch.empty()) return std::nullopt;
    return write_json(batch);
}

}  // namespace cedar::webview
