/*
 * Checks the queue between code that emits events and the page that listens for them. A listener
 * registers under a name, emit queues an entry for a matching listener, and the callback given to
 * the constructor signals that a batch is waiting. take_delivery then hands the batch over as one
 * JSON array and empties the queue. The tests follow that order on one thread, and then with
 * several threads emitting before a single delivery.
 */
#include "desktop/webview/event_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cedar::webview {
namespace {

// No delivery becomes an empty array, so a caller can check the size without testing the optional
// first.
Json delivered(EventHub& hub, std::string_view webview = "main") {
    auto batch = hub.take_delivery(webview);
    return batch ? parse_json(*batch).value() : Json::array();
}

TEST(EventHub, DeliversToListenersOfTheNameInEmitOrderWithTheirIds) {
    int wakes = 0;
    EventHub hub([&] { ++wakes; });
    uint64_t status = hub.listen("edit:status", {}, 7);
    hub.listen("edit:done", {}, 8);
    OrderedJson payload;
    payload["state"] = "ready";
    payload["message"] = "Ready";
    hub.emit("edit:status", payload);
    hub.emit("nobody:listens", OrderedJson(1));
    hub.emit("edit:done", OrderedJson(nullptr));
    // The second heard event joins a batch that is already waiting, so it causes no new wake. The
    // emit at the end wakes again because take_delivery has emptied the queue in between.
    EXPECT_EQ(wakes, 1) << "one wake for a batch";
    auto batch = hub.take_delivery("main");
    ASSERT_TRUE(batch);
    // The batch is compared as text, so key order counts too: state stays before message. The
    // event nobody listens for leaves no entry, and the second listen call was given id 2.
    EXPECT_EQ(*batch,
              R"([{"event":"edit:status","handler":7,"id":)" + std::to_string(status) +
                  R"(,"payload":{"state":"ready","message":"Ready"}},{"event":"edit:done","handler":8,"id":2,"payload":null}])");
    EXPECT_FALSE(hub.take_delivery("main")) << "drained";
    hub.emit("edit:done", OrderedJson(1));
    EXPECT_EQ(wakes, 2);
}

TEST(EventHub, TargetsUnlistenAndANewPage) {
    EventHub hub([] {});
    uint64_t drop = hub.listen("cedar://drag-drop", {EventTarget::Kind::webview, "main"}, 1);
    hub.listen("cedar://drag-drop", {EventTarget::Kind::webview, "other"}, 2);
    // Both listeners share the event name, so the target alone keeps handler 2 out of this batch.
    hub.emit("cedar://drag-drop", OrderedJson(1), {EventTarget::Kind::webview, "main"});
    Json batch = delivered(hub);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]["handler"], 1);

    hub.unlisten("cedar://drag-drop", drop);
    hub.emit("cedar://drag-drop", OrderedJson(2));
    batch = delivered(hub);
    ASSERT_EQ(batch.size(), 1u) << "an event for any target reaches the remaining listener";
    EXPECT_EQ(batch[0]["handler"], 2);

    hub.forget_listeners();
    hub.emit("cedar://drag-drop", OrderedJson(3));
    EXPECT_FALSE(hub.take_delivery("main"));
}

TEST(EventHub, EmitsFromManyThreadsKeepEachThreadsOrderAndNeverWait) {
    std::atomic<int> wakes = 0;
    EventHub hub([&] { ++wakes; });
    hub.listen("tick", {}, 1);
    constexpr int kThreads = 4, kEach = 2500;
    std::vector<std::thread> threads;
    std::mutex held;  // a worker may emit while it holds a lock of its own
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard lock(held);
                OrderedJson payload;
                payload["thread"] = t;
                payload["n"] = i;
                hub.emit("tick", std::move(payload));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    Json batch = delivered(hub);
    ASSERT_EQ(batch.size(), size_t{kThreads * kEach});
    // next[t] is the n expected from thread t. Entries of different threads may interleave, but
    // those of one thread must run 0, 1, 2 and on to 2499.
    std::vector<int> next(kThreads, 0);
    for (const Json& item : batch) {
        int thread = item["payload"]["thread"];
        EXPECT_EQ(item["payload"]["n"], next[thread]++);
    }
    EXPECT_GE(wakes.load(), 1);
}

TEST(EventHub, NamesAndTargets) {
    for (std::string_view good : {"edit:status", "cedar://drag-drop", "a_b-c/1"}) EXPECT_TRUE(is_valid_event_name(good));
    for (std::string_view bad : {"", "a b", "x<y", "é"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    // Any stands without a label, while Window below is an error without one.
    EXPECT_EQ(read_event_target(parse_json(R"({"kind":"Any"})").value())->kind, EventTarget::Kind::any);
    auto webview = read_event_target(parse_json(R"({"kind":"Webview","label":"main"})").value());
    ASSERT_TRUE(webview);
    EXPECT_EQ(webview->label, "main");
    EXPECT_EQ(read_event_target(parse_json(R"({"kind":"Window"})").value()).error().message(),
              "missing field `label`");
    EXPECT_EQ(read_event_target(parse_json(R"({"kind":"Everyone"})").value()).error().message(),
              "unknown variant `Everyone`, expected one of `Any`, `Window`, `Webview`");
}

}  // namespace
}  // namespace cedar::webview
