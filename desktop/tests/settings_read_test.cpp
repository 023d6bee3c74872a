/*
 * Checks that settings text is read in full or not at all, and that loading from a folder gives
 * empty settings without waiting when the file's place is taken by a FIFO.
 */
#include "desktop/settings.h"

#include <gtest/gtest.h>

#include "platform/tests/bounded_call.h"
#include "platform/tests/fifo.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

// Unknown keys, even nested ones, are skipped and null reads as absent. A repeated key, a wrong
// type, a byte order mark, a second value or a non-object refuses the whole text.
TEST(SettingsRead, AnyFaultGivesEveryFieldAbsent) {
    struct Case {
        std::string_view text;
        std::optional<Settings> read;
    } cases[] = {
        {R"({"tier":"int4","other":[[1],{"a":null}]})", Settings{.gpu = {}, .tier = "int4", .analytics = {}, .checkUpdates = {}}},
        {R"({"gpu":"off","tier":null,"analytics":false,"checkUpdates":true})",
         Settings{.gpu = "off", .tier = {}, .analytics = false, .checkUpdates = true}},
        {R"({"tier":"int4","tier":"int4"})", std::nullopt},
        {R"({"analytics":"false"})", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
        {R"({} {})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_settings(c.text);
        // Turns a refusal into nullopt so both outcomes compare in one line; the error's text is
        // not checked.
        EXPECT_EQ(read ? std::optional<Settings>(*read) : std::nullopt, c.read) << c.text;
    }
}

// The window waits for the settings before it shows: a FIFO there must not hold it.
TEST(SettingsRead, AFifoInPlaceOfTheFileReadsAsAbsentAtOnce) {
    testing::TempDir dir;
    testing::Fifo fifo(dir / kSettingsFileName);
    // Copied into the lambda, so the bounded call does not depend on `dir`.
    const auto folder = dir.path();
    auto loaded = testing::bounded_call([folder] { return load_settings(folder); });
    ASSERT_TRUE(loaded) << "reading the settings waits on the FIFO";
    EXPECT_EQ(*loaded, Settings{});
}

}  // namespace
}  // namespace cedar
