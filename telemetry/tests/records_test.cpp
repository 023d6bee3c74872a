#include "telemetry/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cedar;

TEST(EventJson, WritesMembersInDeclaredOrderLeavingAbsentOnesOut) {
    EXPECT_EQ(event_to_json({.e = "app_open", .t = 250}), R"({"e":"app_open","t":250})");
    EXPECT_EQ(event_to_json({.e = "edit_run", .d = 1234.5, .t = 9000}), R"({"e":"edit_run","d":1234.5,"t":9000})");
    EXPECT_EQ(event_to_json({.e = "x", .d = 2.0, .s = "0123456789abcdef", .t = 0}),
              R"({"e":"x","d":2.0,"s":"0123456789abcdef","t":0})");
    EXPECT_EQ(event_to_json({.e = ""}), R"({"e":""})");
}

TEST(EventJson, WritesValuesInTheShortestRoundTripForm) {
    const std::pair<double, const char*> cases[] = {
        {1500, "1500.0"}, {0.1, "0.1"},     {1e21, "1e+21"},  {1e-5, "0.00001"},
        {1e-6, "1e-6"},   {1e16, "1e+16"},  {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},   {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(event_to_json({.e = "x", .d = value}), std::string(R"({"e":"x","d":)") + text + "}") << text;
    }
}

TEST(EventJson, NonFiniteValuesAreNullAndReadBackAbsent) {
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        std::string text = event_to_json({.e = "x", .d = value});
        EXPECT_EQ(text, R"({"e":"x","d":null})");
        auto back = event_from_json(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->d, std::nullopt);
        EXPECT_EQ(event_to_json(*back), R"({"e":"x"})");
    }
}

TEST(EventJson, EscapesOnlyQuoteBackslashAndControlCharacters) {
    std::string name = "a\"b\\c\nd\x1f/\xc3\xa9\x7f";
    EXPECT_EQ(event_to_json({.e = name}), "{\"e\":\"a\\\"b\\\\c\\nd\\u001f/\xc3\xa9\x7f\"}");
    EXPECT_EQ(event_from_json(event_to_json({.e = name}))->e, name);
}

TEST(EventJson, LargestTimeRoundTrips) {
    Event event{.e = "x", .t = std::numeric_limits<uint64_t>::max()};
    EXPECT_EQ(event_to_json(event), R"({"e":"x","t":18446744073709551615})");
    EXPECT_EQ(event_from_json(event_to_json(event)), event);
}

TEST(EventJson, ReadsStrictly) {
    struct Case {
        const char* text;
        std::optional<Event> expected;
    };
    const Case cases[] = {
        {R"({"e":"a"})", Event{.e = "a"}},
        {R"({"e":"a","d":null,"s":null,"t":null})", Event{.e = "a"}},
        {" {\"t\":5,\"e\":\"a\",\"d\":7} \r\n", Event{.e = "a", .d = 7.0, .t = 5}},
        {R"({"e":"a","x":{"y":[1,[2,{}]]},"E":"b"})", Event{.e = "a"}},
        {R"(["a"])", Event{.e = "a"}},
        {R"(["a",null,"s",3])", Event{.e = "a", .s = "s", .t = 3}},
        {R"({"d":1})", std::nullopt},
        {R"({"e":null})", std::nullopt},
        {R"({"e":"a","x":1,"x":2})", Event{.e = "a"}},
        {R"({"e":"a","e":"b"})", std::nullopt},
        {R"({"e":"a","t":null,"t":1})", std::nullopt},
        {R"({"e":"a","t":1.0})", std::nullopt},
        {R"({"e":"a","t":-1})", std::nullopt},
        {R"({"e":"a","t":-0})", std::nullopt},
        {R"({"e":"a","t":1e2})", std::nullopt},
        {R"({"e":"a","t":18446744073709551616})", std::nullopt},
        {R"({"e":"a","d":"1"})", std::nullopt},
        {R"({"e":"a","d":1e400})", std::nullopt},
        {R"({"e":"a","s":true})", std::nullopt},
        {R"({"e":"a",})", std::nullopt},
        {R"({"e":"a"}{"e":"b"})", std::nullopt},
        {R"({"e":"a"} x)", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"([])", std::nullopt},
        {R"(["a",1,"s",2,5])", std::nullopt},
        {R"("a")", std::nullopt},
        {"{\"e\":\"a\tb\"}", std::nullopt},
        {R"({"e":"\ud800"})", std::nullopt},
        {R"({'e':"a"})", std::nullopt},
        {R"({"e":"a","d":01})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(event_from_json(c.text), c.expected) << c.text;
}

TEST(QueueText, KeepsEveryGoodLineInOrder) {
    std::string text =
        "{\"e\":\"one\"}\r\n"
        "\n"
        "   \r\n"
        "{\"e\":\"two\",\"t\":1}\r\n"
        "not json\n"
        "{\"e\":\"cut\"\n"
        "{\"e\":\"three\"}";
    auto events = events_from_queue_text(text);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].e, "one");
    EXPECT_EQ(events[1], (Event{.e = "two", .t = 1}));
    EXPECT_EQ(events[2].e, "three");
    EXPECT_TRUE(events_from_queue_text("").empty());
}

TEST(CrashReportJson, RoundTripsAndReadsLooseWhiteSpace) {
    CrashReport report{"boom \"x\"", "desktop/main.cpp:12:5", "telemetry", "   0: f\n"};
    std::string text = crash_report_to_json(report);
    EXPECT_EQ(text, R"({"message":"boom \"x\"","location":"desktop/main.cpp:12:5","thread":"telemetry","backtrace":"   0: f\n"})");
    EXPECT_EQ(crash_report_from_json(text), report);
    EXPECT_EQ(crash_report_from_json(text + "\n"), report);
    EXPECT_EQ(crash_report_from_json("{\n  \"thread\": \"t\",\n  \"message\": \"m\",\n  \"location\": \"l\",\n"
                                     "  \"backtrace\": \"b\"\n}\n"),
              (CrashReport{"m", "l", "t", "b"}));
    EXPECT_EQ(crash_report_from_json(R"(["m","l","t","b"])"), (CrashReport{"m", "l", "t", "b"}));
}

TEST(CrashReportJson, RefusesIncompleteOrDecoratedText) {
    for (const char* text : {
             R"({"message":"m","location":"l","thread":"t"})",
             R"({"message":"m","location":"l","thread":"t","backtrace":null})",
             R"({"message":"m","location":"l","thread":"t","backtrace":1})",
             "\xef\xbb\xbf{\"message\":\"m\",\"location\":\"l\",\"thread\":\"t\",\"backtrace\":\"b\"}",
             R"({"message":"m","location":"l","thread":"t","backtrace":"b"} trailing)",
             R"(["m","l","t"])",
         }) {
        EXPECT_EQ(crash_report_from_json(text), std::nullopt) << text;
    }
}

TEST(BodyObject, SortsEventKeys) {
    EXPECT_EQ(write_json(event_to_body_object({.e = "x", .d = 1.5, .s = "s", .t = 2})),
              R"({"d":1.5,"e":"x","s":"s","t":2})");
    EXPECT_EQ(write_json(event_to_body_object({.e = "x", .d = std::nan("")})), R"({"d":null,"e":"x"})");
    EXPECT_EQ(write_json(event_to_body_object({.e = "x"})), R"({"e":"x"})");
}
