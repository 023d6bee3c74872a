/*
 * Apart from a few direct comparisons, the checks walk tables whose rows pair an input with its
 * expected outcome, so a new case is usually one more row. They follow the path of an update
 * answer: text becomes a version, a reply body becomes a manifest, and a manifest plus the running
 * version becomes the two flags. No request is sent; the bodies are literals.
 */
#include "desktop/update/version.h"

#include <gtest/gtest.h>

#include "desktop/update/update_manifest.h"

namespace cedar {
namespace {

// White space counts only around the whole text, so " 1.2.3\n" reads but "1. 2.3" does not. The
// two long rows pin the 64-bit limit: 18446744073709551615 still fits, and one more gives none
// instead of wrapping to 0.
TEST(ParseVersion, ReadsThreeUnsignedNumbers) {
    struct Case {
        const char* text;
        std::optional<Version> version;
    } cases[] = {
        {"0.7.0", Version{0, 7, 0}},
        {"0.10.0", Version{0, 10, 0}},
        {" 1.2.3\n", Version{1, 2, 3}},
        {"\u00a0\u30001.2.3\u2028\t", Version{1, 2, 3}},
        {"+1.+2.+3", Version{1, 2, 3}},
        {"007.000.010", Version{7, 0, 10}},
        {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1..3", std::nullopt},
        {"1.+.3", std::nullopt},
        {"++1.2.3", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"1.2.3 .", std::nullopt},
        {"", std::nullopt},
        {"\u00a0", std::nullopt},
        {"\xef\xbc\x91.2.3", std::nullopt},  // a full-width digit one
    };
    for (const Case& test : cases) EXPECT_EQ(parse_version(test.text), test.version) << test.text;
}

// As text "0.9.0" would sort after "0.10.0", because '9' is greater than '1'. Each side must
// parse, since an empty optional is dereferenced here without a test.
TEST(ParseVersion, ComparesNumbersNotText) {
    EXPECT_LT(*parse_version("0.9.0"), *parse_version("0.10.0"));
    // An earlier number outweighs any later one: 6 < 7 decides before 99 is looked at.
    EXPECT_LT(*parse_version("0.6.99"), *parse_version("0.7.0"));
    EXPECT_LT(*parse_version("0.7.0"), *parse_version("0.7.1"));
    EXPECT_EQ(*parse_version("0.7.0"), *parse_version("00.7.0"));
}

// Error texts are compared whole, positions included. Columns count from 1, so 15 is the opening
// quote of the second `latest`. The unknown key `other` may repeat without an error.
TEST(UpdateManifest, ReadsOnlyAnObjectWithTextOrNullFields) {
    struct Case {
        const char* body;
        const char* read;  // the manifest as latest|url|notes|minSupported, or the error
    } cases[] = {
        {"{}", "-|-|-|-"},
        {R"({"latest":"1.0.0","url":"https://x","notes":"n","minSupported":null,"x":[1,{"y":2}]})",
         "1.0.0|https://x|n|-"},
        {" \n{\"other\":1,\"other\":2} \r\n", "-|-|-|-"},
        {R"({"latest":"1","latest":"2"})", "duplicate field `latest` at line 1 column 15"},
        {R"({"latest":1})", "invalid type: integer `1`, expected a string"},
        {"null", "invalid type: null, expected struct UpdateManifest"},
        {"[\"1.0.0\"]", "invalid type: sequence, expected struct UpdateManifest"},
        {"\"1.0.0\"", "invalid type: string \"1.0.0\", expected struct UpdateManifest"},
        {"true", "invalid type: boolean `true`, expected struct UpdateManifest"},
        {"7", "invalid type: integer `7`, expected struct UpdateManifest"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // A field holding "-" would look the same as none, so no row uses that text.
    auto text = [](const std::optional<std::string>& field) { return field.value_or("-"); };
    for (const Case& test : cases) {
        auto manifest = read_update_manifest(test.body);
        // Success and failure fold into one string, which lets a single table column hold either.
        std::string read = manifest ? text(manifest->latest) + "|" + text(manifest->url) + "|" + text(manifest->notes) +
                                          "|" + text(manifest->min_supported)
                                    : manifest.error().message();
        EXPECT_EQ(read, test.read) << test.body;
    }
}

// The flags are independent: with no `latest`, a higher minimum still sets the second. A running
// version of "0.7" does not parse, so both stay false even against 1.0.0.
TEST(UpdateInfo, FlagsOnlyWhenBothVersionsReadAndTheRunningOneIsLower) {
    struct Case {
        std::optional<std::string> latest;
        std::optional<std::string> min_supported;
        const char* running;
        bool available;
        bool required;
    } cases[] = {
        {"0.7.0", "0.7.0", "0.7.0", false, false},
        {"0.7.1", "0.7.1", "0.7.0", true, true},
        {"0.10.0", std::nullopt, "0.7.0", true, false},
        {"0.6.99", "0.1.0", "0.7.0", false, false},
        {std::nullopt, "1.0.0", "0.7.0", false, true},
        {"v1.0.0", "1.0", "0.7.0", false, false},
        {"1.0.0", "1.0.0", "0.7", false, false},
    };
    for (const Case& test : cases) {
        // The braces fill the manifest in field order; its fields share one type, so reordering
        // them would compile and mix up the texts.
        UpdateInfo info = update_info({test.latest, "https://u", "n", test.min_supported}, test.running);
        EXPECT_EQ(info.update_available, test.available) << test.latest.value_or("-");
        EXPECT_EQ(info.update_required, test.required) << test.min_supported.value_or("-");
        // The text is passed through even when it is no version, as with "v1.0.0".
        EXPECT_EQ(info.latest, test.latest);
    }
}

}  // namespace
}  // namespace cedar
