/*
 * Checks the opt-out marker, the on/off switch and the whole start-up path through a
 * TelemetryHandle. The first tests read the worker's messages straight from a channel, while the
 * SetupTest ones run setup_analytics against a recording server. Tests that set process-wide
 * switches run those statements in a forked child. What a child does is then seen through the
 * server's records and the data folder, which the parent can still read once the child has exited.
 */
#include <gtest/gtest.h>

#include "telemetry/crash_hook.h"
#include "telemetry/tests/worker_fixture.h"

using namespace cedar;
using namespace cedar::testing;
using namespace std::chrono_literals;

namespace {

// Drains what is queued without blocking, so it must run after the calls under test. std::get
// throws on a message that is not SetEnabled, so a stray message fails the test instead of being
// skipped.
std::vector<bool> switches_sent(Receiver<WorkerMessage>& receiver) {
    std::vector<bool> values;
    while (auto message = receiver.try_recv()) {
        values.push_back(std::get<WorkerMessage::SetEnabled>(message->value).enabled);
    }
    return values;
}

// An ASSERT that fails inside the body returns from the lambda alone, and HasFailure still turns
// it into exit code 1. std::exit does not unwind the caller's stack, so the child runs no
// destructors of the test's own TempDir or TestServer, which the parent still uses.
template <class Body>
[[noreturn]] void exit_with_verdict(Body body) {
    body();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs the statements in a forked child, whose exit code carries their verdict: the
// process-wide switches they set (opt-out, crash reports) then never reach other tests.
#define EXPECT_IN_CHILD(...) \
    EXPECT_EXIT(exit_with_verdict([&] { __VA_ARGS__; }), ::testing::ExitedWithCode(0), "")

}  // namespace

TEST(OptOut, AFolderNamedLikeTheMarkerDoesNotCount) {
    TempDir dir;
    // The empty folder gives the baseline: no marker means no opt-out.
    EXPECT_FALSE(analytics_opted_out(dir.path()));
    std::filesystem::create_directory(dir / "no_analytics.txt");
    EXPECT_FALSE(analytics_opted_out(dir.path()));
}

TEST(OptOut, AnEmptyMarkerFileInTheDataFolderOptsOutForGood) {
    TempDir dir;
    write_text(dir / "no_analytics.txt", "");
    // Once the marker is found the opt-out holds for the process, so a request for true and one
    // for no setting both go out as false. Without a marker both would go out as true.
    EXPECT_IN_CHILD({
        EXPECT_TRUE(analytics_opted_out(dir.path()));
        auto [sender, receiver] = make_channel<WorkerMessage>();
        TelemetryHandle handle(std::move(sender), MonoClock::now(), kSessionId);
        set_analytics_enabled(handle, true);
        EXPECT_FALSE(crash_reports_enabled());
        set_analytics_enabled(handle, std::nullopt);
        EXPECT_EQ(switches_sent(receiver), (std::vector<bool>{false, false}));
    });
}

TEST(OptOut, MarkerInTheWorkingFolderCountsForAnEmptyDataFolder) {
    TempDir dir;
    write_text(dir / "no_analytics.txt", "");
    auto previous = std::filesystem::current_path();
    // The forked child inherits the working folder, so changing it here in the parent is enough
    // for the lookup with an empty path.
    std::filesystem::current_path(dir.path());
    EXPECT_IN_CHILD(EXPECT_TRUE(analytics_opted_out("")));
    std::filesystem::current_path(previous);
}

// Each of the four calls sends a message, even when the value repeats, and an absent setting
// counts as true. This runs in the test process itself, so it would fail if another test had opted
// this process out.
TEST(SetAnalyticsEnabled, SendsTheSwitchOnEveryCall) {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    TelemetryHandle handle(std::move(sender), MonoClock::now(), kSessionId);
    set_analytics_enabled(handle, true);
    EXPECT_TRUE(crash_reports_enabled());
    set_analytics_enabled(handle, true);
    set_analytics_enabled(handle, std::nullopt);
    set_analytics_enabled(handle, false);
    EXPECT_FALSE(crash_reports_enabled());
    EXPECT_EQ(switches_sent(receiver), (std::vector<bool>{true, true, true, false}));
}

// SetUp sets the environment in the parent before the fork, so the child inherits the server
// address and the config folder.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("CEDARLUME_API_BASE", server.base_url().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // Created up front so that a test can place a marker or a crash report before
        // setup_analytics runs.
        std::filesystem::create_directories(data_dir());
    }
    std::filesystem::path data_dir() const { return config / "com.cedarlume.edit"; }

    TempDir config;
    TestServer server;
};

// Two events stay below the upload limit of twenty, so app_open waits in the queue and leaves in
// one batch with app_close at shutdown.
TEST_F(SetupTest, StartsEnabledWhenTheSettingIsAbsentAndSendsAppOpen) {
    EXPECT_IN_CHILD({
        EXPECT_EQ(analytics_data_dir(), data_dir());
        TelemetryHandle handle = setup_analytics(std::nullopt, "0.7.0");
        EXPECT_TRUE(crash_reports_enabled());
        shutdown(handle);
        auto requests = server.wait_for_requests(1);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(batch_names(requests[0]), (std::vector<std::string>{"app_open", "app_close"}));
        EXPECT_EQ(read_text(data_dir() / "telemetry-id").size(), 32u);
    });
}

TEST_F(SetupTest, SettingOffStartsTheThreadDisabledAndSendsNothing) {
    // A readable report from an earlier run would be uploaded by an enabled start. Here it must
    // stay on disk unsent.
    write_text(data_dir() / kCrashFileName, crash_report_to_json({"m", "l", "t", "b"}));
    EXPECT_IN_CHILD({
        TelemetryHandle handle = setup_analytics(false, "0.7.0");
        EXPECT_FALSE(crash_reports_enabled());
        track(handle, kSettingsOpen);
        shutdown(handle);
        EXPECT_TRUE(std::filesystem::exists(data_dir() / "telemetry-id"));
    });
    // Checked in the parent after the child has ended, so uploads made during its shutdown would
    // be counted too.
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_TRUE(std::filesystem::exists(data_dir() / kCrashFileName));
}

TEST_F(SetupTest, OptOutMakesZeroConnectionsWhateverTheSettingsSay) {
    write_text(data_dir() / "no_analytics.txt", "");
    // With the marker present, neither this pending report nor the 25 tracked events, which exceed
    // the upload limit of twenty, may open a connection. Switching on again later must not undo
    // the opt-out.
    write_text(data_dir() / kCrashFileName, crash_report_to_json({"m", "l", "t", "b"}));
    EXPECT_IN_CHILD({
        TelemetryHandle handle = setup_analytics(true, "0.7.0");
        EXPECT_FALSE(crash_reports_enabled());
        for (int i = 0; i < 25; ++i) track(handle, kSettingsOpen);
        set_analytics_enabled(handle, true);
        track_value(handle, kEditRun, 10);
        shutdown(handle);
    });
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kQueueFileName));
}

// The last batch holds what was queued plus analytics_off. After it, neither the later event nor
// the shutdown adds a request, so the count stays at one and no queue file is left.
TEST_F(SetupTest, SwitchingOffUploadsTheSwitchThenDeletesWhatIsStored) {
    EXPECT_IN_CHILD({
        TelemetryHandle handle = setup_analytics(true, "0.7.0");
        track(handle, kExportImage);
        write_text(data_dir() / kCrashFileName, "{}");
        set_analytics_enabled(handle, false);
        auto requests = server.wait_for_requests(1);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(batch_names(requests[0]), (std::vector<std::string>{"app_open", "export_image", "analytics_off"}));
        track(handle, kSettingsOpen);
        shutdown(handle);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / kCrashFileName));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / kQueueFileName));
        EXPECT_EQ(server.requests().size(), 1u);
    });
}

// The 30 tracked events plus app_open and app_close make the 32 that must be found in the queue
// file.
TEST_F(SetupTest, AServiceAddressWithoutSchemeGetsNothingAndEventsWaitOnDisk) {
    std::string authority = server.base_url().substr(std::string("http://").size());
    ::setenv("CEDARLUME_API_BASE", authority.c_str(), 1);
    EXPECT_IN_CHILD({
        TelemetryHandle handle = setup_analytics(true, "0.7.0");
        for (int i = 0; i < 30; ++i) track(handle, kSettingsOpen);
        shutdown(handle);
        auto deadline = MonoClock::now() + 10s;
        while (!std::filesystem::exists(data_dir() / kQueueFileName) && MonoClock::now() < deadline) {
            // The queue file may appear only after shutdown has returned, so it is polled for up
            // to ten seconds.
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(events_from_queue_text(read_text(data_dir() / kQueueFileName)).size(), 32u);
    });
    EXPECT_EQ(server.connection_count(), 0u);
}
