#pragma once
// Named events from the program to the page's listeners.
//
// Any thread may emit; an emit only appends to a queue under a short lock and, when the
// queue was empty, asks the window's thread to drain it. It never waits for the window,
// so a worker may emit while it holds a lock of its own. The window's thread takes the
// queued events in the order they were emitted and hands each to the listeners of its
// name that existed at that moment; events nobody listens to are dropped.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace cedar::webview {

struct EventTarget {
    enum class Kind { any, window, webview } kind = Kind::any;
    std::string label;  // the window's or webview's label; empty for any
};

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);
// Reads the page's {"kind": "Any"} / {"kind": "Window"|"Webview", "label": "main"}.
Result<EventTarget> read_event_target(const Json& value);

class EventHub {
public:
    // `wake` asks the window's thread to call `take_delivery` soon; it must not block.
    explicit EventHub(std::function<void()> wake);

    // Window thread. `handler` is the page's callback id; the answer is the event id.
    uint64_t listen(std::string event, EventTarget target, uint64_t handler);
    void unlisten(std::string_view event, uint64_t event_id);
    // A new page starts without listeners.
    void forget_listeners();

    // Any thread.
    void emit(std::string event, OrderedJson payload, EventTarget target = {});

    // Window thread: the pending events for the listeners of webview `webview_label`, as
    // the JSON array [{"event", "handler", "id", "payload"}, …] in emit order; none when
    // nothing is to be delivered.
    std::optional<std::string> take_delivery(std::string_view webview_label);

private:
    struct Listener {
        std::string event;
        EventTarget target;
        uint64_t handler;
        uint64_t id;
    };
    struct Pending {
        std::string event;
        OrderedJson payload;
        EventTarget target;
    };

    bool reaches(const Listener& listener, const Pending& pending, std::string_view webview_label) const;

    std::function<void()> wake_;
    std::mutex queue_mutex_;
    std::deque<Pending> queue_;   // guarded by queue_mutex_
    std::vector<Listener> listeners_;  // window thread only
    uint64_t next_listener_id_ = 1;
};

}  // namespace cedar::webview
