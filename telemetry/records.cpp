/*
 * Converts events and crash reports to and from JSON. Both written forms of an event come from one
 * template, so they hold the same members. Reading parses the text first and then checks the
 * record's fields; a failure in either step becomes an empty result without a reason. The queue
 * reader sends each line through that same strict path, so a damaged line costs only itself.
 */
#include "telemetry/records.h"

#include "common/json_read.h"

namespace cedar {
namespace {

// These lists serve only the duplicate check in read_record. They must name the same members as
// the readers below, or a repeated member would go unnoticed.
constexpr std::string_view kEventMembers[] = {"e", "d", "s", "t"};
constexpr std::string_view kCrashReportMembers[] = {"message", "location", "thread", "backtrace"};

// Both JSON forms of an event: the record (declared order) and the body member (sorted).
template <class J>
J event_object(const Event& event) {
    J object = J::object();
    object["e"] = event.e;
    // An absent value leaves no key instead of a null: an event with only e = "app_open" and t = 5
    // becomes {"e":"app_open","t":5}.
    if (event.d) object["d"] = *event.d;
    if (event.s) object["s"] = *event.s;
    if (event.t) object["t"] = *event.t;
    return object;
}

// A number beyond the largest double never reaches `d`: the JSON reader refuses it.
Result<Event> read_event(const Json& value) {
    Event event;
    JsonRecord record = TRY(JsonRecord::open(value, "struct Event"));
    TRY(record.required("e", event.e));
    TRY(record.field("d", event.d));
    TRY(record.field("s", event.s));
    TRY(record.field("t", event.t));
    TRY(record.finish());
    return event;
}

Result<CrashReport> read_crash_report(const Json& value) {
    CrashReport report;
    // Unlike an event, where only `e` is required, a crash report is refused when any of its four
    // members is absent.
    JsonRecord record = TRY(JsonRecord::open(value, "struct CrashReport"));
    TRY(record.required("message", report.message));
    TRY(record.required("location", report.location));
    TRY(record.required("thread", report.thread));
    TRY(record.required("backtrace", report.backtrace));
    TRY(record.finish());
    return report;
}

// A member may occur once; a key that names no member may repeat.
template <class T>
std::optional<T> read_record(std::string_view text, Names members, Result<T> (*read)(const Json&)) {
    // Duplicates have to be caught while parsing, because a finished JSON object no longer shows
    // that a key came twice.
    auto value = parse_json(text, JsonParseOptions{.unique_keys = members});
    if (!value) return std::nullopt;
    auto record = read(*value);
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace

std::string event_to_json(const Event& event) { return write_json(event_object<OrderedJson>(event)); }

std::string crash_report_to_json(const CrashReport& report) {
    OrderedJson record = OrderedJson::object();
    record["message"] = report.message;
    record["location"] = report.location;
    record["thread"] = report.thread;
    record["backtrace"] = report.backtrace;
    return write_json(record);
}

std::optional<Event> event_from_json(std::string_view text) {
    return read_record(text, kEventMembers, read_event);
}

std::optional<CrashReport> crash_report_from_json(std::string_view text) {
    return read_record(text, kCrashReportMembers, read_crash_report);
}

std::vector<Event> events_from_queue_text(std::string_view text) {
    std::vector<Event> events;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // For "A\nB" the first pass takes "A" and leaves "B"; the second finds no newline, takes
        // "B" and empties the text, which ends the loop. A last line without a newline is
        // therefore still read.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto event = event_from_json(line)) events.push_back(std::move(*event));
    }
    return events;
}

Json event_to_body_object(const Event& event) { return event_object<Json>(event); }

}  // namespace cedar
