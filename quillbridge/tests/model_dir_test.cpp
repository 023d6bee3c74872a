/*
 * Checks the order in which find_model_dir settles on a path: EDIT_MODEL_DIR when set, then the
 * installed folder under the data home when it exists, then the relative "models". SetUp unsets
 * the first variable and HOME and points XDG_DATA_HOME at a temporary folder, so a case starts
 * with nothing installed and adds just what it needs.
 */
#include "quillbridge/model_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

// Each case sets the variables the look-up reads and restores them afterwards.
class FindModelDir : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"EDIT_MODEL_DIR", "HOME"}) ::unsetenv(name);
        ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
    }
    std::filesystem::path installed() const { return data_home_.path() / "com.cedarlume.edit" / "models" / "edit"; }

    // Constructed before SetUp changes the environment and, being declared first, destroyed after
    // data_home_.
    testing::SavedEnv saved_{"EDIT_MODEL_DIR", "XDG_DATA_HOME", "HOME"};
    testing::TempDir data_home_;
};

TEST_F(FindModelDir, VariableWinsUncheckedEvenOverTheInstalledFolder) {
    std::filesystem::create_directories(installed());
    ::setenv("EDIT_MODEL_DIR", "/nowhere/at/all", 1);
    EXPECT_EQ(find_model_dir(), std::filesystem::path("/nowhere/at/all"));
}

TEST_F(FindModelDir, EmptyVariableMeansTheWorkingFolder) {
    // The installed folder exists here to show that a set but empty variable still wins over it.
    std::filesystem::create_directories(installed());
    ::setenv("EDIT_MODEL_DIR", "", 1);
    EXPECT_EQ(find_model_dir(), std::filesystem::path(""));
}

TEST_F(FindModelDir, InstalledFolderWhenItExists) {
    std::filesystem::create_directories(installed());
    EXPECT_EQ(find_model_dir(), installed());
}

TEST_F(FindModelDir, InstalledPathMayBeAFile) {
    // Only the parent is created, which leaves the last component free to become a plain file: the
    // look-up asks for existence, not for a directory.
    std::filesystem::create_directories(installed().parent_path());
    std::ofstream(installed()) << "x";
    EXPECT_EQ(find_model_dir(), installed());
}

TEST_F(FindModelDir, RelativeModelsWhenNothingIsInstalled) {
    EXPECT_EQ(find_model_dir(), std::filesystem::path("models"));
}

// HOME is unset by SetUp, so once the relative XDG_DATA_HOME is refused there is no other base to
// fall back on.
TEST_F(FindModelDir, RelativeModelsWhenNoDataFolderResolves) {
    ::setenv("XDG_DATA_HOME", "relative/share", 1);
    EXPECT_EQ(find_model_dir(), std::filesystem::path("models"));
}

}  // namespace
}  // namespace cedar
