#include <gtest/gtest.h>

#include "telemetry/tests/worker_fixture.h"

using namespace cedar;
using namespace cedar::testing;
using namespace std::chrono_literals;

namespace {

struct HandleAndReceiver {
    TelemetryHandle handle;
    Receiver<WorkerMessage> receiver;
};

HandleAndReceiver make_test_handle() {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    return {TelemetryHandle(std::move(sender), MonoClock::now(), kSessionId), std::move(receiver)};
}

std::vector<Event> tracked_events(Receiver<WorkerMessage>& receiver) {
    std::vector<Event> events;
    while (auto message = receiver.try_recv()) events.push_back(std::get<WorkerMessage::Track>(message->value).event);
    return events;
}

bool is_session_id(const std::string& text) {
    return text.size() == 16 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Waits until the queue file holds `lines` lines (the analytics thread writes it at its end).
void wait_for_queue_lines(const std::filesystem::path& path, size_t lines) {
    auto deadline = MonoClock::now() + 10s;
    while (events_from_queue_text(read_text(path)).size() < lines && MonoClock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

TEST(MakeEvent, StampsSessionAndWholeMillisecondsSinceItsStart) {
    auto [handle, receiver] = make_test_handle();
    Instant start = handle.session_start;
    EXPECT_EQ(make_event(handle, "x", std::nullopt, start), (Event{.e = "x", .s = kSessionId, .t = 0}));
    EXPECT_EQ(make_event(handle, "x", 2.5, start + 1999900us).t, 1999u);
    EXPECT_EQ(make_event(handle, "x", std::nullopt, start - 1s).t, 0u);
    EXPECT_EQ(make_event(handle, "", std::nullopt, start).e, "");
    EXPECT_TRUE(std::isnan(*make_event(handle, "x", std::nan(""), start).d));
}

TEST(Track, SendsOneEventPerCallInOrder) {
    auto [handle, receiver] = make_test_handle();
    track(handle, kSettingsOpen);
    track_value(handle, kBatchRun, 0);
    auto events = tracked_events(receiver);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].e, "settings_open");
    EXPECT_EQ(events[0].d, std::nullopt);
    EXPECT_EQ(events[1].e, "batch_run");
    EXPECT_EQ(events[1].d, 0.0);
    EXPECT_EQ(events[1].s, kSessionId);
}

TEST(Track, AfterTheThreadHasEndedDropsTheEventQuietly) {
    auto [handle, receiver] = make_test_handle();
    { auto gone = std::move(receiver); }
    track(handle, kAppOpen);
    EXPECT_FALSE(send_worker_message(handle.sender, {WorkerMessage::Shutdown{}}));
}

TEST(Track, ToolsRunNamesEachKindOnceThenTheOutputFormat) {
    struct Case {
        std::vector<std::string> kinds;
        const char* format;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"resize", "crop", "resize"}, "jpeg", {"tools_run", "tools_op_resize", "tools_op_crop", "tools_out_jpg"}},
        {{}, "png", {"tools_run", "tools_out_png"}},
        {{"upscale"}, "webp", {"tools_run", "tools_op_upscale", "tools_out_webp"}},
        {{"trim", "trim"}, "svg", {"tools_run", "tools_op_trim", "tools_out_svg"}},
    };
    for (const Case& c : cases) {
        auto [handle, receiver] = make_test_handle();
        track_tools_run(handle, 3, c.kinds, c.format);
        auto events = tracked_events(receiver);
        std::vector<std::string> names;
        for (const Event& event : events) names.push_back(event.e);
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(events[0].d, 3.0);
    }
}

TEST_F(WorkerTest, ThreadUploadsAtTwentyEventsAndSendsAppCloseAtShutdown) {
    TelemetryHandle handle = start_telemetry(dir.path(), "edit", "0.7.0", true);
    EXPECT_TRUE(is_session_id(handle.session_id));
    track(handle, kAppOpen);
    for (int i = 0; i < 18; ++i) track(handle, kSettingsOpen);
    track_value(handle, kEditRun, 1234.5);
    auto requests = server.wait_for_requests(1);
    ASSERT_EQ(requests.size(), 1u);
    Json batch = *parse_json(requests[0]["body"].get<std::string>());
    ASSERT_EQ(batch["events"].size(), 20u);
    EXPECT_EQ(batch["events"][0]["e"], "app_open");
    EXPECT_EQ(batch["events"][19]["d"], 1234.5);
    for (const Json& event : batch["events"]) EXPECT_EQ(event["s"], handle.session_id);
    EXPECT_EQ(batch["app"], "edit");
    EXPECT_EQ(batch["version"], "0.7.0");
    EXPECT_EQ(batch["installId"], read_text(dir / kInstallIdFileName));

    shutdown(handle);
    requests = server.wait_for_requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(batch_names(requests[1]), std::vector<std::string>{"app_close"});
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
}

TEST_F(WorkerTest, UnsentEventsSurviveARestart) {
    server.answer_with("500");
    std::string first_session;
    {
        TelemetryHandle handle = start_telemetry(dir.path(), "edit", "0.7.0", true);
        first_session = handle.session_id;
        track(handle, kAppOpen);
        track(handle, kExportImage);
        shutdown(handle);
        wait_for_queue_lines(queue_file(), 3);
    }
    server.answer_with("200");
    TelemetryHandle handle = start_telemetry(dir.path(), "edit", "0.7.0", true);
    EXPECT_NE(handle.session_id, first_session);
    shutdown(handle);
    auto requests = server.wait_for_requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(batch_names(requests[1]),
              (std::vector<std::string>{"app_open", "export_image", "app_close", "app_close"}));
    Json batch = *parse_json(requests[1]["body"].get<std::string>());
    EXPECT_EQ(batch["events"][0]["s"], first_session);
    EXPECT_EQ(batch["events"][3]["s"], handle.session_id);
}

TEST_F(WorkerTest, ReleasingTheHandleEndsTheThreadLikeShutdown) {
    {
        TelemetryHandle handle = start_telemetry(dir.path(), "edit", "0.7.0", true);
        track(handle, kAppOpen);
    }
    auto requests = server.wait_for_requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(batch_names(requests[0]), (std::vector<std::string>{"app_open", "app_close"}));
}
