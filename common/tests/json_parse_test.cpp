/*
 * Pins down what parse_json accepts, how it words and places its faults, and which values it
 * builds. parse_error turns either outcome into one string, so a single comparison can state a
 * refusal or, behind "parsed: ", the value written back. Other tests look into the parsed Json or
 * compare what write_json makes of it, for number forms, escapes, key order and repeated keys.
 * Messages are compared in full, so a changed word or column fails here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/json.h"

namespace cedar {
namespace {

// An unexpected success comes back as text too, so a failing comparison shows what was parsed
// instead of reading the error of a Result that has none.
std::string parse_error(std::string_view text, JsonParseOptions options = {}) {
    auto result = parse_json(text, options);
    if (result) return "parsed: " + write_json(*result);
    return result.error().message();
}

struct FaultCase {
    std::string text;
    std::string error;
};

TEST(JsonParse, FaultsAreWordedWithLineAndColumn) {
    const FaultCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trUe", "expected ident at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
        {"-1" + std::string(400, '0'), "number out of range at line 1 column 402"},
        {"[1" + std::string(309, '0') + "]", "number out of range at line 1 column 311"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"[1]\xFF", "trailing characters at line 1 column 4"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"[\n1,\n", "EOF while parsing a value at line 3 column 0"},
        {"// comment\n1", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, AcceptsJsonWhitespaceOnlyAroundTheValue) {
    EXPECT_EQ(parse_error(" \t\r\n{\"a\" : [ 1 , 2 ] }\r\n"), "parsed: {\"a\":[1,2]}");
    // Vertical tab and form feed count as space for isspace but not for JSON, so neither may be
    // skipped before or after the value.
    EXPECT_EQ(parse_error("\v1"), "expected value at line 1 column 1");
    EXPECT_EQ(parse_error("1\f"), "trailing characters at line 1 column 2");
}

TEST(JsonParse, NestingDeeperThan127LevelsIsAnError) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_json(ok).has_value());
    std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Each piece is 5 bytes and opens one level, so the brace of level 128 stands at column 127 *
    // 5 + 1 = 636.
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonParse, HundredThousandOpeningBracketsFailWithoutCrashing) {
    EXPECT_EQ(parse_error(std::string(100'000, '[')), "recursion limit exceeded at line 1 column 128");
    std::string mixed;
    // Arrays and objects draw on the same limit: each piece adds two levels.
    for (int i = 0; i < 50'000; ++i) mixed += "[{\"k\":";
    EXPECT_FALSE(parse_json(mixed).has_value());
}

TEST(JsonParse, NumbersKeepTheirForm) {
    // The checks below go by position in this list, so a new number belongs at the end.
    auto value = parse_json(
        "[0, 18446744073709551615, -1, -9223372036854775808, 1.0, 1e2, -0, 18446744073709551616,"
        " -9223372036854775809, 1e-400, 2.5E-3]");
    ASSERT_TRUE(value.has_value());
    const Json& v = *value;
    EXPECT_TRUE(v[0].is_number_unsigned());
    EXPECT_EQ(v[1].get<uint64_t>(), 18446744073709551615ull);
    EXPECT_TRUE(v[1].is_number_unsigned());
    // is_number_integer also holds for unsigned values, so the second test is what shows that -1
    // is stored as signed.
    EXPECT_TRUE(v[2].is_number_integer() && !v[2].is_number_unsigned());
    EXPECT_EQ(v[3].get<int64_t>(), INT64_MIN);
    // A fraction, an exponent, a negative zero or a size beyond 64 bits makes the number a double;
    // items 7 and 8 lie just one past the unsigned and signed limits.
    for (int i : {4, 5, 6, 7, 8, 9, 10}) EXPECT_TRUE(v[i].is_number_float()) << i;
    EXPECT_EQ(v[5].get<double>(), 100.0);
    // -0.0 equals 0.0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(v[6].get<double>()));
    EXPECT_EQ(v[7].get<double>(), 18446744073709551616.0);
    // Too small a number becomes zero, whereas one too large, such as 1e400, is an error.
    EXPECT_EQ(v[9].get<double>(), 0.0);
    EXPECT_EQ(v[10].get<double>(), 0.0025);
    EXPECT_EQ(write_json(v), "[0,18446744073709551615,-1,-9223372036854775808,1.0,100.0,-0.0,"
                             "1.8446744073709552e+19,-9.223372036854776e+18,0.0,0.0025]");
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
    // The raw literal leaves the backslashes for the parser to decode; the third item holds the
    // same characters as plain UTF-8.
    auto value = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "é€😀", "\u0000"])");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ((*value)[1], "é€😀");
    EXPECT_EQ((*value)[2], "é€😀");
    // Built with a length, since a literal "\0" would convert to an empty string.
    EXPECT_EQ((*value)[3].get<std::string>(), std::string(1, '\0'));
}

TEST(JsonParse, ObjectsKeepKeysInByteOrderAndTheLastRepeatedValue) {
    auto value = parse_json(R"({"b":1,"a":2,"é":3,"B":4,"b":5})");
    ASSERT_TRUE(value.has_value());
    // By bytes `B` (0x42) sorts before `a` (0x61), and `é`, which starts with 0xC3, after the
    // ASCII letters. `b` takes its later value, 5.
    EXPECT_EQ(write_json(*value), R"({"B":4,"a":2,"b":5,"é":3})");
}

TEST(JsonParse, DuplicateKeysCanBeRefused) {
    JsonParseOptions all{.reject_duplicate_keys = true};
    // The column is that of the opening quote of the second key, here byte 13, and the check
    // reaches nested objects.
    EXPECT_EQ(parse_error(R"({"a":{"x":1,"x":2}})", all), "duplicate field `x` at line 1 column 13");
    EXPECT_EQ(parse_error(R"({"tier":"a","tier":"a"})", all), "duplicate field `tier` at line 1 column 13");

    static constexpr std::array<std::string_view, 2> fields{"e", "t"};
    // Only the listed names are refused, and only in the outermost object: the repeated `x` and
    // the `e` repeated inside `n` both pass with their last value.
    JsonParseOptions record{.unique_keys = fields};
    EXPECT_EQ(parse_error(R"({"e":"a","x":1,"x":2,"n":{"e":1,"e":2}})", record),
              R"(parsed: {"e":"a","n":{"e":2},"x":2})");
    // A first value of null still counts as the field being present.
    EXPECT_EQ(parse_error(R"({"e":null,"e":"a"})", record), "duplicate field `e` at line 1 column 11");
}

TEST(JsonParse, RepeatedKeysAreReportedWithTheMembersAroundThem) {
    std::vector<std::string> seen;
    JsonParseOptions options{.on_repeated_key = [&](std::span<const std::string_view> path, std::string_view key) {
        // The views are copied into a string that the test owns, as it compares them after parsing
        // is over.
        std::string line;
        for (std::string_view member : path) line.append(member).append("/");
        seen.push_back(line + std::string(key));
    }};
    auto value = parse_json(
        R"({"k":1,"k":2,"a":{"ops":[{"x":{},"x":[{"y":1,"y":[]}]},[{"z":0,"z":1}]],"o":{"v":{"w":1,"w":2}}}})",
        options);
    ASSERT_TRUE(value.has_value());
    // The path holds member names alone, so arrays add nothing to it: the `z` two arrays deep is
    // still `a/ops/z`. A repeat is reported before its new value is read, which puts `a/ops/x`
    // ahead of the `y` inside that value.
    EXPECT_EQ(seen, (std::vector<std::string>{"k", "a/ops/x", "a/ops/x/y", "a/ops/z", "a/o/v/w"}));
    // Reporting refuses nothing; the last value still wins.
    EXPECT_EQ(write_json(*value), R"({"a":{"o":{"v":{"w":2}},"ops":[{"x":[{"y":[]}]},[{"z":1}]]},"k":2})");
}

}  // namespace
}  // namespace cedar
