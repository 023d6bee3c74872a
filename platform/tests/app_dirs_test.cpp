#include "platform/app_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace cedar;

namespace {

struct EnvCase {
    const char* xdg_data;
    const char* xdg_config;
    const char* home;
    const char* local;    // nullptr: resolution fails
    const char* roaming;
};

void set_or_unset(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

}  // namespace

TEST(AppDirs, ResolvesXdgThenHomeAndFailsWithoutAbsolutePath) {
    const EnvCase cases[] = {
        {"/x/data", "/x/config", "/home/u", "/x/data/com.cedarlume.edit", "/x/config/com.cedarlume.edit"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/com.cedarlume.edit", "/home/u/.config/com.cedarlume.edit"},
        {"relative", "", "/home/u", "/home/u/.local/share/com.cedarlume.edit", "/home/u/.config/com.cedarlume.edit"},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"rel", "rel", "also/relative", nullptr, nullptr},
    };
    auto saved_home = std::getenv("HOME") ? std::string(std::getenv("HOME")) : std::string();
    for (const auto& c : cases) {
        set_or_unset("XDG_DATA_HOME", c.xdg_data);
        set_or_unset("XDG_CONFIG_HOME", c.xdg_config);
        set_or_unset("HOME", c.home);
        auto local = local_app_dir();
        auto roaming = roaming_app_dir();
        if (c.local) {
            EXPECT_EQ(local.value(), c.local);
            EXPECT_EQ(roaming.value(), c.roaming);
        } else {
            EXPECT_FALSE(local);
            EXPECT_FALSE(roaming);
        }
    }
    ::setenv("HOME", saved_home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(AppDirs, ProgramDirHoldsThisTest) {
    auto dir = program_dir().value();
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests"));
}
