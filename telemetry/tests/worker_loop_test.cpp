/*
 * Drives a worker by hand, without a thread: messages, timeouts and a closed channel are passed to
 * WorkerLoop::handle one at a time while the test moves the clock. flush is also called directly
 * to check the request text and what a failed upload leaves behind. An upload is finished by the
 * time the call that caused it returns, so the server's records are read without waiting. handle
 * returns false when the loop should end, and shut_down then sends or stores the rest.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "telemetry/tests/worker_fixture.h"

using namespace cedar;
using namespace cedar::testing;
using namespace std::chrono_literals;

namespace {

WaitOutcome track_message(std::string name) { return WorkerMessage{WorkerMessage::Track{Event{.e = std::move(name)}}}; }
WaitOutcome set_enabled_message(bool enabled) { return WorkerMessage{WorkerMessage::SetEnabled{enabled}}; }

}  // namespace

// Keys are in alphabetical order at both levels, which makes the exact text comparable. Fields
// without a value are left out, whereas NaN is written as null because JSON has no number for it.
TEST_F(WorkerTest, BatchCarriesSortedKeysAndEmptiesTheQueueWhenAccepted) {
    TelemetryWorker worker = start(true);
    worker.events = {Event{.e = "edit_run", .d = 1.5, .s = kSessionId, .t = 7}, Event{.e = "bare"},
                     Event{.e = "nan", .d = std::nan("")}};
    flush(worker);
    EXPECT_TRUE(worker.events.empty());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request_line"], "POST /api/telemetry HTTP/1.1");
    EXPECT_EQ(requests[0]["body"], R"({"app":"edit","events":[{"d":1.5,"e":"edit_run","s":"00112233aabbccdd","t":7},)"
                                   R"({"e":"bare"},{"d":null,"e":"nan"}],"installId":")" +
                                       worker.install_id + R"(","os":"linux","version":"0.7.0"})");
}

TEST_F(WorkerTest, OnlyA2xxAnswerDeliversTheBatch) {
    TelemetryWorker worker = start(true);
    for (const char* status : {"200", "204", "299", "300", "400", "500"}) {
        server.answer_with(status);
        // Refilled every round, since an accepted batch empties the queue.
        worker.events = numbered_events(3);
        flush(worker);
        EXPECT_EQ(worker.events.empty(), status[0] == '2') << status;
    }
    // A refused connection gives no status at all and must keep the events in their order, just
    // like a bad status.
    worker.telemetry_url = refusing_base_url() + "/api/telemetry";
    worker.events = numbered_events(3);
    flush(worker);
    EXPECT_EQ(worker.events, numbered_events(3));
}

TEST_F(WorkerTest, FailedBatchKeepsTheNewest500) {
    TelemetryWorker worker = start(true);
    worker.telemetry_url = refusing_base_url() + "/api/telemetry";
    // At 500 nothing is dropped, at 501 just e0 goes, and at 1200 the first 700 go, leaving e700
    // to e1199.
    for (size_t count : {500u, 501u, 1200u}) {
        worker.events = numbered_events(count);
        flush(worker);
        ASSERT_EQ(worker.events.size(), 500u) << count;
        EXPECT_EQ(worker.events.front().e, numbered(count - 500));
        EXPECT_EQ(worker.events.back().e, numbered(count - 1));
    }
}

TEST_F(WorkerTest, NothingToSendOrAnalyticsOffMakesNoRequest) {
    TelemetryWorker worker = start(true);
    flush(worker);
    // Switching the flag off directly, without a message, makes flush leave the queued events
    // alone rather than drop them.
    worker.enabled = false;
    worker.events = numbered_events(3);
    flush(worker);
    EXPECT_EQ(worker.events, numbered_events(3));
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(WorkerTest, NineteenEventsWaitForTheThirtySecondAge) {
    TelemetryWorker worker = start(true);
    WorkerLoop loop(worker, clock.fn());
    for (int i = 0; i < 19; ++i) ASSERT_TRUE(loop.handle(track_message("e")));
    clock.now += 10s;
    loop.handle(WaitTimedOut{});
    // Brings the age to 29.999 s, just short of the limit. The next millisecond makes it exactly
    // 30 s, which already counts as due.
    clock.now += 19999ms;
    loop.handle(WaitTimedOut{});
    EXPECT_EQ(server.connection_count(), 0u);
    clock.now += 1ms;
    loop.handle(WaitTimedOut{});
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(worker.events.empty());
    EXPECT_EQ(loop.last_flush(), clock.now);
}

// The clock does not move here, so the count alone triggers the upload.
TEST_F(WorkerTest, TheTwentiethEventUploadsInItsOwnTurn) {
    TelemetryWorker worker = start(true);
    WorkerLoop loop(worker, clock.fn());
    for (int i = 0; i < 19; ++i) loop.handle(track_message("e"));
    EXPECT_EQ(server.connection_count(), 0u);
    loop.handle(track_message("twentieth"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(batch_names(requests[0]).size(), 20u);
}

TEST_F(WorkerTest, AnEmptyQueueNeverUploadsAndKeepsTheLastUploadTime) {
    TelemetryWorker worker = start(true);
    WorkerLoop loop(worker, clock.fn());
    Instant started = clock.now;
    // Past the 30 s age, but with nothing queued. The last upload time must not advance, so the
    // age keeps growing and a later event can be due at once.
    clock.now += 40s;
    loop.handle(WaitTimedOut{});
    EXPECT_EQ(loop.last_flush(), started);
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(WorkerTest, AClockThatGoesBackCountsAsNoTime) {
    TelemetryWorker worker = start(true);
    WorkerLoop loop(worker, clock.fn());
    loop.handle(track_message("e"));
    // The elapsed time would be minus one hour. It has to count as zero and not as a huge value
    // that makes the upload due.
    clock.now -= 1h;
    loop.handle(WaitTimedOut{});
    EXPECT_EQ(server.connection_count(), 0u);
}

// The twentieth event, the timeout and a switch that changes nothing each cause one attempt, three
// in all, with the clock standing still. A failed attempt brings no pause before the next.
TEST_F(WorkerTest, WhileTwentyStayQueuedEveryTurnTriesAgain) {
    server.answer_with("503");
    TelemetryWorker worker = start(true);
    WorkerLoop loop(worker, clock.fn());
    for (int i = 0; i < 20; ++i) loop.handle(track_message("e"));
    loop.handle(WaitTimedOut{});
    loop.handle(set_enabled_message(true));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(worker.events.size(), 20u);
}

TEST_F(WorkerTest, SwitchingOffSendsAnalyticsOffThenForgetsEverything) {
    for (const char* status : {"200", "500"}) {
        // A new worker each round, because the previous one ended switched off. The server is
        // shared, so requests are counted from the number before the switch.
        TelemetryWorker worker = start(true);
        server.answer_with(status);
        WorkerLoop loop(worker, clock.fn());
        for (int i = 0; i < 3; ++i) loop.handle(track_message(numbered(i)));
        // Written after start, which would itself have removed the queue file. The stored event
        // must be deleted and not join the last batch.
        write_text(queue_file(), "{\"e\":\"stored\"}\n");
        write_text(crash_file(), "{}");
        size_t before = server.requests().size();
        // The queue and both files go even when the answer is 500: the final batch gets one
        // attempt and is not kept for later.
        loop.handle(set_enabled_message(false));
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << status;
        EXPECT_EQ(batch_names(requests.back()), (std::vector<std::string>{"e0", "e1", "e2", "analytics_off"}));
        EXPECT_TRUE(worker.events.empty());
        EXPECT_FALSE(worker.enabled);
        EXPECT_FALSE(std::filesystem::exists(queue_file()));
        EXPECT_FALSE(std::filesystem::exists(crash_file()));
    }
}

TEST_F(WorkerTest, SwitchingOffWhenOffOnlyRemovesTheFilesAgain) {
    TelemetryWorker worker = start(false);
    WorkerLoop loop(worker, clock.fn());
    // Both files are placed after start, so their removal can be credited to the message even
    // though the worker was already off.
    write_text(queue_file(), "x");
    write_text(crash_file(), "x");
    loop.handle(set_enabled_message(false));
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(WorkerTest, SwitchingOnQueuesAnalyticsOnForTheNextDueUpload) {
    TelemetryWorker worker = start(false);
    WorkerLoop loop(worker, clock.fn());
    // Dropped, not held back: the queue later contains analytics_on alone.
    loop.handle(track_message("while_off"));
    clock.now += 10s;
    loop.handle(set_enabled_message(true));
    EXPECT_EQ(server.connection_count(), 0u) << "the last upload is only 10 s old";
    ASSERT_EQ(worker.events.size(), 1u);
    // The time is in milliseconds since the session began, so 10 s gives 10000.
    EXPECT_EQ(worker.events[0], (Event{.e = "analytics_on", .s = kSessionId, .t = 10000}));
    loop.handle(set_enabled_message(true));
    EXPECT_EQ(worker.events.size(), 1u) << "on while on changes nothing";
    // The last upload now lies 130 s back, so the next message sends both events although there
    // are just two.
    clock.now += 2min;
    loop.handle(track_message("later"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(batch_names(requests[0]), (std::vector<std::string>{"analytics_on", "later"}));
}

TEST_F(WorkerTest, SwitchingOnAfterALongQuietSendsInTheSameTurn) {
    TelemetryWorker worker = start(false);
    WorkerLoop loop(worker, clock.fn());
    // The age counts from the loop's start even while the worker is off, so analytics_on is due
    // the moment it is queued.
    clock.now += 2min;
    loop.handle(set_enabled_message(true));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WorkerTest, ShutdownSendsAppCloseWithTheSessionLength) {
    TelemetryWorker worker = start(true);
    WorkerLoop loop(worker, clock.fn());
    loop.handle(track_message("e"));
    // 12,345,678,901 ns is 12345.678901 ms. The duration keeps the fraction, while the event time
    // is cut to 12345 whole milliseconds.
    clock.now += std::chrono::nanoseconds(12'345'678'901);
    // handle merely reports that the loop should end. app_close is queued and sent by shut_down.
    EXPECT_FALSE(loop.handle(WorkerMessage{WorkerMessage::Shutdown{}}));
    loop.shut_down();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    Json body = *parse_json(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["events"].back(),
              (Json{{"e", "app_close"}, {"d", 12345.678901}, {"s", kSessionId}, {"t", 12345}}));
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
}

TEST_F(WorkerTest, ShutdownStoresWhatCouldNotBeSent) {
    TelemetryWorker worker = start(true);
    worker.telemetry_url = refusing_base_url() + "/api/telemetry";
    worker.events = numbered_events(10);
    WorkerLoop loop(worker, clock.fn());
    // A channel closed without a Shutdown message ends the loop in the same way.
    EXPECT_FALSE(loop.handle(ChannelClosed{}));
    loop.shut_down();
    std::string text = read_text(queue_file());
    auto restored = events_from_queue_text(text);
    ASSERT_EQ(restored.size(), 11u);
    EXPECT_EQ(restored.back().e, "app_close");
    // Ten events plus app_close, each ended by a single newline including the last. Carriage
    // returns are accepted when reading but not written.
    EXPECT_EQ(std::ranges::count(text, '\n'), 11);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "{\"e\":\"e0\"}\n");
}

TEST_F(WorkerTest, TheStoredQueueIsOwnerOnlyAndNeverWrittenThroughAPlantedLink) {
    for (bool planted : {false, true}) {
        TempDir elsewhere;
        // The first round leaves a stored queue, which the next start would otherwise load.
        std::filesystem::remove(queue_file());
        TelemetryWorker worker = start(true);
        if (planted) {  // while the program runs
            write_text(elsewhere / "victim", "precious");
            // The link has to come after start, which removes whatever stands at the queue's path.
            // Storing the queue must then leave the link's target as it was.
            std::filesystem::create_symlink(elsewhere / "victim", queue_file());
        }
        worker.telemetry_url = refusing_base_url() + "/api/telemetry";
        worker.events = numbered_events(2);
        WorkerLoop loop(worker, clock.fn());
        EXPECT_FALSE(loop.handle(ChannelClosed{}));
        loop.shut_down();
        if (planted) {
            EXPECT_EQ(read_text(elsewhere / "victim"), "precious");
        } else {
            EXPECT_EQ(std::filesystem::status(queue_file()).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
    }
}

// app_close is the 501st event, so the limit of 500 pushes out e0 and keeps the newest.
TEST_F(WorkerTest, ShutdownWithAFullQueueStoresTheNewest500) {
    TelemetryWorker worker = start(true);
    worker.telemetry_url = refusing_base_url() + "/api/telemetry";
    worker.events = numbered_events(500);
    WorkerLoop loop(worker, clock.fn());
    loop.shut_down();
    auto restored = events_from_queue_text(read_text(queue_file()));
    ASSERT_EQ(restored.size(), 500u);
    EXPECT_EQ(restored.front().e, "e1");
    EXPECT_EQ(restored.back().e, "app_close");
}

// A worker that is off neither sends app_close nor stores it, and it leaves a waiting crash report
// in place.
TEST_F(WorkerTest, ShutdownWhileOffLeavesEverythingAsItIs) {
    TelemetryWorker worker = start(false);
    write_text(crash_file(), "x");
    WorkerLoop loop(worker, clock.fn());
    loop.shut_down();
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
    EXPECT_EQ(read_text(crash_file()), "x");
}

TEST_F(WorkerTest, ShutdownWithNothingLeftKeepsAnExistingQueueFile) {
    TelemetryWorker worker = start(true);
    // Placed after start so that it is not loaded. app_close is delivered, nothing remains to be
    // stored, and the file is therefore neither emptied nor removed.
    write_text(queue_file(), "kept");
    WorkerLoop loop(worker, clock.fn());
    loop.shut_down();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(read_text(queue_file()), "kept");
}
