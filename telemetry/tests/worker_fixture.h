/*
 * Gives worker tests a data folder, a recording server and a clock that stands still until the
 * test moves it. SetUp points the environment at the server, start then builds a worker from it,
 * and the helpers write files beforehand or decode what was sent and stored.
 */
#pragma once
// A worker started against a recording server, driven by a clock the test moves.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/tests/temp_dir.h"
#include "telemetry/tests/test_server.h"
#include "telemetry/worker.h"

namespace cedar::testing {

inline constexpr const char* kSessionId = "00112233aabbccdd";

struct FakeClock {
    // One hour past the epoch, so a test can move the clock back by an hour without going below
    // zero.
    Instant now = Instant{} + std::chrono::hours(1);
    NowFn fn() {
        // Captures the clock by pointer: later changes to now are seen, and the clock must outlive
        // the function.
        return [this] { return now; };
    }
};

inline std::string read_text(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are. A missing file reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// "e0", "e1", ...
inline std::string numbered(size_t i) {
    std::string name = "e";
    name += std::to_string(i);
    return name;
}

inline std::vector<Event> numbered_events(size_t count) {
    std::vector<Event> events;
    for (size_t i = 0; i < count; ++i) events.push_back(Event{.e = numbered(i)});
    return events;
}

// The event names of one recorded batch request.
inline std::vector<std::string> batch_names(const Json& request) {
    std::vector<std::string> names;
    // The recorded body is JSON text held inside a JSON string, so it needs a second parse.
    Json body = *parse_json(request["body"].get<std::string>());
    for (const Json& event : body["events"]) {
        names.push_back(event["e"].get<std::string>());
    }
    return names;
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("CEDARLUME_API_BASE", server.base_url().c_str(), 1); }

    TelemetryWorker start(bool enabled) {
        return start_worker(WorkerArgs{dir.path(), "edit", "0.7.0", enabled, kSessionId, clock.now});
    }
    std::filesystem::path queue_file() const { return dir.path() / kQueueFileName; }
    std::filesystem::path crash_file() const { return dir.path() / kCrashFileName; }

    TempDir dir;
    TestServer server;
    FakeClock clock;
};

}  // namespace cedar::testing
