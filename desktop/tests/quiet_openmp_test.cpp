// OpenMP's setting for idle threads: quillory's own OpenMP sleeps at once unless the user
// chose otherwise, and the programs it starts get the environment the user gave it. OpenMP
// reports what it took when OMP_DISPLAY_ENV asks it to (its spin count: 0 when its threads
// sleep at once); quillory is started without a display, so it ends right after.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillbridge/tests/run_program.h"

namespace cedar {
namespace {

using testing::ProgramRun;
using testing::RunOptions;

struct UserSetting {
    const char* env;  // the variable's entry, or its name alone when the user set nothing
    const char* spin_count;
    const char* child_sees;
};

constexpr UserSetting kSettings[] = {
    {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT = '0'", "child: none"},
    {"OMP_WAIT_POLICY=active", "GOMP_SPINCOUNT = '30000000000'", "child: active"},
    {"OMP_WAIT_POLICY=passive", "GOMP_SPINCOUNT = '0'", "child: passive"},
};

ProgramRun run_with(const char* program, const UserSetting& setting) {
    RunOptions options;
    options.env = {setting.env, "OMP_DISPLAY_ENV=verbose", "DISPLAY", "WAYLAND_DISPLAY"};
    return testing::run_program(program, "", options);
}

TEST(QuietOpenmp, QuilloryOpenmpSleepsUnlessTheUserChoseOtherwise) {
    for (const UserSetting& setting : kSettings) {
        const ProgramRun run = run_with(QUILLORY_PATH, setting);
        EXPECT_NE(run.err.find(setting.spin_count), std::string::npos) << setting.env << "\n" << run.err;
    }
}

TEST(QuietOpenmp, StartedProgramsGetTheUsersEnvironment) {
    for (const UserSetting& setting : kSettings) {
        const ProgramRun run = run_with(QUIET_OPENMP_PROBE_PATH, setting);
        EXPECT_EQ(run.exit_code, 0) << setting.env;
        EXPECT_NE(run.err.find(setting.spin_count), std::string::npos) << setting.env << "\n" << run.err;
        EXPECT_EQ(run.out, std::string(setting.child_sees) + "\n") << setting.env;
    }
}

}  // namespace
}  // namespace cedar
