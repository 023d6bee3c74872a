#pragma once
// The two analytics records, their compact JSON forms and the files that hold them
// between runs: `telemetry-queue.jsonl` (unsent events, one a line) and
// `crash-pending.json` (the one crash report waiting for upload).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace cedar {

inline constexpr const char* kQueueFileName = "telemetry-queue.jsonl";
inline constexpr const char* kCrashFileName = "crash-pending.json";

// One usage event. `d` may hold NaN or an infinity in memory; it is written as null.
struct Event {
    std::string e;
    std::optional<double> d = std::nullopt;
    std::optional<std::string> s = std::nullopt;
    std::optional<uint64_t> t = std::nullopt;

    bool operator==(const Event&) const = default;
};

// One crash of the program, already scrubbed and cut by the crash hook.
struct CrashReport {
    std::string message;
    std::string location;
    std::string thread;
    std::string backtrace;

    bool operator==(const CrashReport&) const = default;
};

// Compact text, members in declared order, absent members left out.
std::string event_to_json(const Event& event);
std::string crash_report_to_json(const CrashReport& report);

// Strict reading of one whole text; none when it is not exactly one such record.
std::optional<Event> event_from_json(std::string_view text);
std::optional<CrashReport> crash_report_from_json(std::string_view text);

// Every line of the queue file that reads as an event, in file order.
std::vector<Event> events_from_queue_text(std::string_view text);

// The event as a member of a request body: a free object, so its keys come out sorted.
Json event_to_body_object(const Event& event);

}  // namespace cedar
