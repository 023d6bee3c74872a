// The desktop program fills the folder the MCP server reads: both resolve the same one.

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/models/manifest.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"
#include "quillbridge/model_dir.h"

namespace cedar {
namespace {

// Runs both lookups in one process under the same environment. The folder comes from the desktop
// side, is filled with files of the exact sizes, and must then be found by each side.
TEST(SharedModelFolder, QuillbridgeReadsTheSetQuilloryInstalls) {
    testing::SavedEnv env({"XDG_DATA_HOME", "HOME", "EDIT_MODEL_DIR"});
    testing::TempDir home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    ::unsetenv("EDIT_MODEL_DIR");
    webview::AppHandle app{std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{}, [] {},
                                                              nullptr)};
    auto folder = edit_models_dir(app).value();
    std::filesystem::create_directories(folder);
    for (const ModelFile& file : edit_model_files()) {
        { std::ofstream(folder / file.name); }
        std::filesystem::resize_file(folder / file.name, file.size);
    }
    EXPECT_EQ(find_edit_models(app), folder);
    // Takes no application handle, so it has to reach the identifier's folder by itself; a change
    // of identifier on one side fails here.
    EXPECT_EQ(find_model_dir(), folder);
}

}  // namespace
}  // namespace cedar
