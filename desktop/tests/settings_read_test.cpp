#include "desktop/settings.h"

#include <gtest/gtest.h>

namespace cedar {
namespace {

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
        EXPECT_EQ(read ? std::optional<Settings>(*read) : std::nullopt, c.read) << c.text;
    }
}

}  // namespace
}  // namespace cedar
