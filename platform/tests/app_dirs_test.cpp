/*
 * Sets the three environment variables afresh for each table row and compares both resolved
 * folders with the row, then checks that the program's folder holds the test binary.
 */
#include "platform/app_dirs.h"

#include <gtest/gtest.h>

#include "platform/tests/saved_env.h"

using namespace cedar;

namespace {

struct EnvCase {
    const char* xdg_data;
    const char* xdg_config;
    const char* home;
    const char* local;    // nullptr: resolution fails
    const char* roaming;
};

}  // namespace

TEST(AppDirs, ResolvesXdgThenHomeAndFailsWithoutAbsolutePath) {
    // In the third row "relative" is not absolute and "" is empty, so both variables count as
    // unset and HOME decides: /home/u gives /home/u/.local/share and /home/u/.config. In the last
    // row HOME is relative too, which leaves nothing to fall back on.
    const EnvCase cases[] = {
        {"/x/data", "/x/config", "/home/u", "/x/data/com.cedarlume.edit", "/x/config/com.cedarlume.edit"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/com.cedarlume.edit", "/home/u/.config/com.cedarlume.edit"},
        {"relative", "", "/home/u", "/home/u/.local/share/com.cedarlume.edit", "/home/u/.config/com.cedarlume.edit"},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"rel", "rel", "also/relative", nullptr, nullptr},
    };
    cedar::testing::SavedEnv saved{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    for (const auto& c : cases) {
        cedar::testing::set_or_unset("XDG_DATA_HOME", c.xdg_data);
        cedar::testing::set_or_unset("XDG_CONFIG_HOME", c.xdg_config);
        cedar::testing::set_or_unset("HOME", c.home);
        auto local = local_app_dir();
        auto roaming = roaming_app_dir();
        // A null `local` stands for failure of both lookups, so `roaming` is not consulted there.
        if (c.local) {
            EXPECT_EQ(local.value(), c.local);
            EXPECT_EQ(roaming.value(), c.roaming);
        } else {
            EXPECT_FALSE(local);
            EXPECT_FALSE(roaming);
        }
    }
}

TEST(AppDirs, ProgramDirHoldsThisTest) {
    auto dir = program_dir().value();
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests"));
}
