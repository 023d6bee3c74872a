#pragma once
// What the edit part's tests share: an application whose events are recorded as the page
// receives them, a registered state whose channels the test holds, the worker on a
// thread of its own, and an engine that stands in for devices this machine lacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "desktop/app_state.h"
#include "desktop/tests/registered_state.h"
#include "desktop/edit/edit_worker.h"
#include "desktop/edit/engine_seam.h"

namespace cedar::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
    std::string text;  // the payload as it went to the page
};

using EventList = std::vector<RecordedEvent>;

// A command's answer as the page sees it, or "rejected: " and its text.
inline std::string answer_text(const Result<OrderedJson>& result) {
    if (result) return write_json(*result);
    std::string text = "rejected: ";
    text += result.error().message();
    return text;
}

// The payload texts of the events named `name`, in order.
inline std::vector<std::string> texts_of(const EventList& events, std::string_view name) {
    std::vector<std::string> texts;
    for (const RecordedEvent& event : events) {
        if (event.name == name) texts.push_back(event.text);
    }
    return texts;
}

inline bool has_event(const EventList& events, std::string_view name) { return !texts_of(events, name).empty(); }

// An application handle that listens to every edit event, as the page does.
class RecordedApp {
public:
    RecordedApp()
        : core_(std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{"Cedarlume Edit", "0.7.0"},
                                                   [this] { woken_.notify_all(); }, nullptr)),
          app(core_) {
        uint64_t handler = 1;
        for (const char* name : {"edit:status", "edit:opened", "edit:progress", "edit:done", "edit:batch-progress",
                                 "edit:batch-done", "edit:saved"}) {
            core_->events.listen(name, webview::EventTarget{}, handler++);
        }
    }

    // Every event so far once `done` holds for them; fails the test after 60 s.
    EventList wait_until(const std::function<bool(const EventList&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::unique_lock lock(mutex_);
        for (;;) {
            take_delivered();
            if (done(events_)) return events_;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out; events so far: " << describe();
                return events_;
            }
            woken_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    // Waits until `count` events named `name` have arrived.
    EventList wait_for(std::string_view name, size_t count = 1) {
        return wait_until([&](const EventList& events) { return texts_of(events, name).size() >= count; });
    }

    // Waits for the event `name` and, after it, the status that ends the job.
    EventList wait_for_job_end(std::string_view name) {
        return wait_until([&](const EventList& events) {
            auto named = std::ranges::find(events, name, &RecordedEvent::name);
            return std::any_of(named, events.end(), [](const RecordedEvent& e) {
                return e.name == "edit:status" && e.payload["message"] == "Ready";
            });
        });
    }

    // What has arrived by now.
    EventList events() {
        std::lock_guard lock(mutex_);
        take_delivered();
        return events_;
    }

    void forget() {
        std::lock_guard lock(mutex_);
        take_delivered();
        events_.clear();
    }

private:
    void take_delivered() {
        auto delivery = core_->events.take_delivery("main");
        if (!delivery) return;
        const Json items = parse_json(*delivery).value();
        for (const Json& item : items) {
            events_.push_back({item["event"], item["payload"], write_json(item["payload"])});
        }
    }

    std::string describe() const {
        std::string text;
        for (const RecordedEvent& event : events_) text += "\n  " + event.name + " " + event.text;
        return text;
    }

    std::shared_ptr<webview::AppCore> core_;
    std::mutex mutex_;
    std::condition_variable woken_;
    EventList events_;

public:
    webview::AppHandle app;
};

// The edit worker on its own thread, fed through a channel the test holds; it ends when
// the test drops the channel.
class WorkerThread {
public:
    WorkerThread(const EngineSeam& seam, const webview::AppHandle& app, Settings settings = {})
        : status_(std::make_shared<SharedStatus>()) {
        auto [sender, receiver] = make_channel<EditJob>();
        jobs_.emplace(std::move(sender));
        thread_ = std::thread([&seam, app, settings = std::move(settings), receiver = std::move(receiver),
                               status = status_]() mutable {
            run_edit_worker_with(seam, app, std::move(settings), std::move(receiver), std::move(status));
        });
    }
    ~WorkerThread() { stop(); }

    // False once the worker has ended.
    bool send(EditJob job) { return jobs_->send(std::move(job)); }
    // Hands over every job the commands have queued, in their order.
    void forward(RegisteredState& registered) {
        while (auto job = registered.jobs->try_recv()) send(std::move(*job));
    }
    void stop() {
        jobs_.reset();
        if (thread_.joinable()) thread_.join();
    }
    Status status() { return status_->snapshot(); }

private:
    std::shared_ptr<SharedStatus> status_;
    std::optional<Sender<EditJob>> jobs_;
    std::thread thread_;
};

// The statuses the worker reported, as "state|message|device".
inline std::vector<std::string> statuses(const EventList& events) {
    std::vector<std::string> seen;
    for (const RecordedEvent& event : events) {
        if (event.name != "edit:status") continue;
        seen.push_back(event.payload["state"].get<std::string>() + "|" + event.payload["message"].get<std::string>() +
                       "|" + event.payload["device"].get<std::string>());
    }
    return seen;
}

inline bool ready_or_error(const EventList& events) {
    auto seen = statuses(events);
    return !seen.empty() && (seen.back().starts_with("ready|Ready|") || seen.back().starts_with("error|") ||
                             seen.back().starts_with("no-models|"));
}

}  // namespace cedar::testing
