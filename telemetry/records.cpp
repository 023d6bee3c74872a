#include "telemetry/records.h"

#include <span>

namespace cedar {
namespace {

constexpr std::string_view kEventMembers[] = {"e", "d", "s", "t"};
constexpr std::string_view kCrashReportMembers[] = {"message", "location", "thread", "backtrace"};

// A member may occur once; a key that names no member may repeat.
std::optional<Json> parse_record(std::string_view text, std::span<const std::string_view> members) {
    auto value = parse_json(text, JsonParseOptions{.unique_keys = members});
    if (!value) return std::nullopt;
    return std::move(*value);
}

// The members of a record in declared order, from an object or from an array read
// positionally (from `min` elements up to one per member). Missing members are null.
std::optional<std::vector<Json>> record_members(const Json& value, std::span<const std::string_view> names,
                                                size_t min) {
    std::vector<Json> members(names.size());
    if (value.is_array()) {
        if (value.size() < min || value.size() > names.size()) return std::nullopt;
        for (size_t i = 0; i < value.size(); ++i) members[i] = value[i];
        return members;
    }
    if (!value.is_object()) return std::nullopt;
    size_t i = 0;
    for (std::string_view name : names) {
        if (auto it = value.find(name); it != value.end()) members[i] = *it;
        ++i;
    }
    return members;
}

// A number beyond the largest double never gets here: the reader refuses it.
bool read_optional_double(const Json& value, std::optional<double>& out) {
    if (value.is_null()) return true;
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

bool read_optional_text(const Json& value, std::optional<std::string>& out) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

// Only a plain non-negative integer literal: no sign, fraction or exponent.
bool read_optional_count(const Json& value, std::optional<uint64_t>& out) {
    if (value.is_null()) return true;
    if (!value.is_number_unsigned()) return false;
    out = value.get<uint64_t>();
    return true;
}

}  // namespace

std::string event_to_json(const Event& event) {
    OrderedJson record = OrderedJson::object();
    record["e"] = event.e;
    if (event.d) record["d"] = *event.d;
    if (event.s) record["s"] = *event.s;
    if (event.t) record["t"] = *event.t;
    return write_json(record);
}

std::string crash_report_to_json(const CrashReport& report) {
    OrderedJson record = OrderedJson::object();
    record["message"] = report.message;
    record["location"] = report.location;
    record["thread"] = report.thread;
    record["backtrace"] = report.backtrace;
    return write_json(record);
}

std::optional<Event> event_from_json(std::string_view text) {
    auto value = parse_record(text, kEventMembers);
    if (!value) return std::nullopt;
    auto members = record_members(*value, kEventMembers, 1);
    if (!members || !(*members)[0].is_string()) return std::nullopt;
    Event event{.e = (*members)[0].get<std::string>()};
    if (!read_optional_double((*members)[1], event.d) || !read_optional_text((*members)[2], event.s) ||
        !read_optional_count((*members)[3], event.t)) {
        return std::nullopt;
    }
    return event;
}

std::optional<CrashReport> crash_report_from_json(std::string_view text) {
    auto value = parse_record(text, kCrashReportMembers);
    if (!value) return std::nullopt;
    auto members = record_members(*value, kCrashReportMembers, 4);
    if (!members) return std::nullopt;
    for (const Json& member : *members) {
        if (!member.is_string()) return std::nullopt;
    }
    return CrashReport{(*members)[0].get<std::string>(), (*members)[1].get<std::string>(),
                       (*members)[2].get<std::string>(), (*members)[3].get<std::string>()};
}

std::vector<Event> events_from_queue_text(std::string_view text) {
    std::vector<Event> events;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto event = event_from_json(line)) events.push_back(std::move(*event));
    }
    return events;
}

Json event_to_body_object(const Event& event) {
    Json object = Json::object();
    object["e"] = event.e;
    if (event.d) object["d"] = *event.d;
    if (event.s) object["s"] = *event.s;
    if (event.t) object["t"] = *event.t;
    return object;
}

}  // namespace cedar
