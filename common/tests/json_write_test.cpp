/*
 * Pins the exact text that write_json, write_json_pretty and write_json_double produce, and checks
 * that parse_json reads such text back. The expected values are mostly whole strings, so one
 * changed byte in a number, an escape, the key order or the indentation fails a test. Json comes
 * out with its keys sorted by byte and OrderedJson in insertion order, and both are used to cover
 * the two orders. The tests share no state and can run in any sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/json.h"

namespace cedar {
namespace {

std::string double_text(double d) {
    std::string out;
    write_json_double(d, out);
    return out;
}

TEST(JsonWrite, DoublesTakeTheShortestRoundTripForm) {
    // Plain digits are used up to 1e15 and down to 0.00001; 1e16 and 0.000001 switch to an
    // exponent, which carries a plus sign when positive. Whole numbers in plain form keep ".0", so
    // they read back as doubles. The widened 0.05f needs all its digits, because 0.05 would read
    // back as a different double.
    const std::pair<double, std::string> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {3.0, "3.0"},
        {100.0, "100.0"},
        {1500.0, "1500.0"},
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {0.25, "0.25"},
        {-2.5, "-2.5"},
        {static_cast<double>(0.05f), "0.05000000074505806"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {1.5e17, "1.5e+17"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0000015, "1.5e-6"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456789012345.67, "123456789012345.67"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(double_text(value), text);
}

TEST(JsonWrite, EveryFiniteDoubleReadsBack) {
    // The fixed seed makes each run visit the same values, so a failure can be repeated. The
    // unsigned multiplication wraps modulo 2^64 by design.
    uint64_t bits = 0x0123456789abcdefull;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        double d;
        // Random bits taken as a double spread the samples over all exponents, where random
        // numeric values would crowd into a narrow range.
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaNs are written as null, so they cannot make this round trip.
        if (!std::isfinite(d)) continue;
        auto back = parse_json(double_text(d));
        // ASSERT leaves the test here, before an empty result would be dereferenced below.
        ASSERT_TRUE(back.has_value()) << double_text(d);
        // This compares by value and would not tell -0.0 from 0.0; the table of texts above covers
        // that sign.
        ASSERT_EQ(back->get<double>(), d) << double_text(d);
    }
}

TEST(JsonWrite, NonFiniteNumbersAreNull) {
    Json value = {{"d", std::nan("")},
                  {"i", std::numeric_limits<double>::infinity()},
                  {"m", -std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(write_json(value), R"({"d":null,"i":null,"m":null})");
}

TEST(JsonWrite, CompactFormWithKeysInByteOrder) {
    Json value = Json::object();
    // Keys go in as t, e, d, a, o, n, b, so the sorted output cannot come from insertion order.
    value["t"] = 1500u;
    value["e"] = "x";
    value["d"] = 3.0;
    value["a"] = Json::array();
    value["o"] = Json::object();
    value["n"] = -7;
    value["b"] = false;
    EXPECT_EQ(write_json(value), R"({"a":[],"b":false,"d":3.0,"e":"x","n":-7,"o":{},"t":1500})");
    // The largest unsigned 64-bit value fits neither a signed integer nor a double exactly;
    // passing through a double would end in 616.
    EXPECT_EQ(write_json(Json(18446744073709551615ull)), "18446744073709551615");
    // The smallest signed value has no positive counterpart, so a writer that negates first would
    // overflow.
    EXPECT_EQ(write_json(Json(INT64_MIN)), "-9223372036854775808");
}

TEST(JsonWrite, OrderedRecordsKeepDeclaredOrder) {
    OrderedJson event;
    event["e"] = "edit_run";
    event["d"] = 1234.5;
    event["t"] = 9000u;
    EXPECT_EQ(write_json(event), R"({"e":"edit_run","d":1234.5,"t":9000})");
    OrderedJson open{{"e", "app_open"}, {"t", 250}};
    EXPECT_EQ(write_json(open), R"({"e":"app_open","t":250})");
}

TEST(JsonWrite, StringsEscapeOnlyWhatJsonRequires) {
    std::string text = "\"\\/\b\f\n\r\t\x01\x1f\x7f é€😀";
    EXPECT_EQ(write_json(Json(text)), "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é€😀\"");
    // The counted constructor is needed because a plain "\0" literal would be taken as an empty
    // string.
    EXPECT_EQ(write_json(Json(std::string(1, '\0'))), "\"\\u0000\"");
    EXPECT_EQ(write_json(Json("\x1b")), "\"\\u001b\"");
}

TEST(JsonWrite, InvalidUtf8IsReplacedNeverThrown) {
    // The literal is split because a hex escape takes every hex digit after it, and "b" would
    // otherwise join \xFF.
    EXPECT_EQ(write_json(Json("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"");
    // Keys go through the same replacement as values; here a two-byte lead has nothing after it.
    Json keyed = {{"p\xC3", 1}};
    EXPECT_EQ(write_json(keyed), "{\"p\xEF\xBF\xBD\":1}");
}

TEST(JsonWrite, PrettyFormUsesTwoSpaces) {
    OrderedJson settings{{"gpu", nullptr}, {"tier", "int4"}, {"analytics", false}, {"checkUpdates", nullptr}};
    EXPECT_EQ(write_json_pretty(settings),
              "{\n  \"gpu\": null,\n  \"tier\": \"int4\",\n  \"analytics\": false,\n  \"checkUpdates\": null\n}");
    // Empty objects and arrays stay on one line even in the pretty form, while filled ones put
    // each element on its own line.
    Json nested = {{"a", Json::array({1, Json::object(), Json::array()})}, {"b", {{"c", 0.5}}}};
    EXPECT_EQ(write_json_pretty(nested),
              "{\n  \"a\": [\n    1,\n    {},\n    []\n  ],\n  \"b\": {\n    \"c\": 0.5\n  }\n}");
    EXPECT_EQ(write_json_pretty(Json("q\"\t")), "\"q\\\"\\t\"");
}

TEST(JsonWrite, PrettyTextReadsBackUnchanged) {
    OrderedJson settings{{"gpu", "a\"\tb"}, {"tier", nullptr}, {"analytics", true}, {"checkUpdates", nullptr}};
    std::string text = write_json_pretty(settings);
    EXPECT_NE(text.find(R"("gpu": "a\"\tb",)"), std::string::npos) << text;
    // One line break follows the opening brace and one follows each of the four members. The tab
    // in the value is escaped and the text has no final newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    auto back = parse_json(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["gpu"], "a\"\tb");
    // parse_json returns the sorting type, so the declared order is gone after reading.
    EXPECT_EQ(write_json(*back), R"({"analytics":true,"checkUpdates":null,"gpu":"a\"\tb","tier":null})");
}

TEST(JsonWrite, ParsedTextWritesBackCompactly) {
    // 1e2 is read as a double and comes back as 100.0, while 1 stays an integer without a
    // fraction.
    auto value = parse_json(R"( { "id" : [1, -2, 1e2, 1.0, "x\u0001", true, null, {"z":{}, "a":[]}] } )");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(write_json(*value), R"({"id":[1,-2,100.0,1.0,"x\u0001",true,null,{"a":[],"z":{}}]})");
}

TEST(JsonWrite, NumbersKeptAsTextComeBackAsRead) {
    // These spellings would change if converted: 1.50 would lose its zero, and
    // 18446744073709551616 is one above the unsigned 64-bit maximum.
    const std::string_view numbers[] = {"123456789012345678901234567890", "1.50", "1e2", "1E+2", "-0", "-0.0",
                                        "18446744073709551616", "-9223372036854775809", "5e-324", "0"};
    for (std::string_view number : numbers) {
        const std::string text = "{\"b\":[" + std::string(number) + "],\"a\":" + std::string(number) + "}";
        auto value = parse_json(text, {.keep_number_text = true});
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(write_json(*value), "{\"a\":" + std::string(number) + ",\"b\":[" + std::string(number) + "]}");
        EXPECT_EQ(write_json_pretty(*value), "{\n  \"a\": " + std::string(number) + ",\n  \"b\": [\n    " +
                                                 std::string(number) + "\n  ]\n}");
    }
    EXPECT_FALSE(parse_json("[1.]", {.keep_number_text = true})) << "numbers are still checked";
    EXPECT_EQ(write_json(Json::binary({1, 2})), "null") << "other binary values have no JSON form";
}

}  // namespace
}  // namespace cedar
