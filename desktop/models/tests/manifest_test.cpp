/*
 * Holds the model manifests to their known sizes and checks which folders on disk count as an
 * installed set, directly and through the JSON of the status commands. A test starts from an empty
 * data directory, lays out files with the manifest's names and sizes where it needs them, and asks
 * again. The lookups depend on environment variables, which are process-wide, so the fixture sets
 * them up anew for each test.
 */
#include "desktop/models/manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/app_state.h"
#include "desktop/models/model_status.h"
#include "desktop/tests/registered_state.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using cedar::testing::SavedEnv;
using cedar::testing::TempDir;

// Sparse files of the manifest's sizes: an 18 GB set costs nothing on disk.
void lay_out(const std::filesystem::path& folder, const std::vector<ModelFile>& files) {
    std::filesystem::create_directories(folder);
    for (const ModelFile& file : files) {
        { std::ofstream(folder / file.name); }
        // The stream above is closed by the end of its statement, so an empty file exists here to
        // be stretched; resize_file throws when there is none.
        std::filesystem::resize_file(folder / file.name, file.size);
    }
}

class ModelSets : public ::testing::Test {
protected:
    ModelSets() : env({"XDG_DATA_HOME", "HOME", "EDIT_TOOLS_MODEL_DIR", "EDIT_MODEL_DIR", "CEDARLUME_MODEL_HOST"}) {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        ::unsetenv("EDIT_TOOLS_MODEL_DIR");
        ::unsetenv("EDIT_MODEL_DIR");
        ::unsetenv("CEDARLUME_MODEL_HOST");
    }
    std::string status(Result<OrderedJson> (*command)(const webview::CallArgs&, const webview::AppHandle&)) {
        return write_json(command(Json::object(), app).value());
    }
    // Registered with every channel's far end already gone.
    void register_state(Settings settings) { RegisteredState(app, std::move(settings)); }

    // Declared first, so it is given the variable names before the constructor's body changes
    // them, and is destroyed after everything else in the fixture.
    SavedEnv env;
    TempDir home;
    // The first folder name is the identifier passed to `app` below; change both together.
    std::filesystem::path edit = home.path() / "com.cedarlume.edit" / "models" / "edit";
    std::filesystem::path tools = home.path() / "com.cedarlume.edit" / "models" / "tools";
    webview::AppHandle app{std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{}, [] {},
                                                              nullptr)};
};

TEST_F(ModelSets, ManifestsAndTheirHost) {
    auto files = edit_model_files();
    ASSERT_EQ(files.size(), 16u);
    EXPECT_EQ(files.front().name, "dit.onnx");
    EXPECT_EQ(files.back().name, "LICENSE");
    // Beyond 32 bits (4'294'967'295), so a sum kept in a 32-bit integer would fail here.
    EXPECT_EQ(total_size(files), 17'887'593'389u);
    EXPECT_EQ(total_size(tools_model_files()), 73'601'058u);
    EXPECT_TRUE(files[0].base_url.ends_with("/models/edit"));
    EXPECT_TRUE(tools_model_files()[0].base_url.ends_with("/models/restore"));
    ::setenv("CEDARLUME_MODEL_HOST", "http://127.0.0.1:8123", 1);
    // The host is read at each call: a list kept from the calls above would still carry the
    // earlier one.
    EXPECT_EQ(tools_model_files()[1].base_url, "http://127.0.0.1:8123/models/restore");
}

TEST_F(ModelSets, InstalledOnlyWithEveryFileOfExactlyItsSize) {
    EXPECT_FALSE(find_edit_models(app));
    lay_out(edit, edit_model_files());
    EXPECT_EQ(find_edit_models(app), edit);
    struct Fault {
        const char* name;
        int64_t delta;  // bytes added; 0 removes the file
    } faults[] = {{"LICENSE", 1}, {"dit.onnx.data", -1}, {"rt_aux_meta.json", 0}, {"vision_inv_freq.f32.bin", 0}};
    // Each fault is undone before the next, so every refusal has a single cause.
    for (const Fault& fault : faults) {
        auto path = edit / fault.name;
        uint64_t size = std::filesystem::file_size(path);
        if (fault.delta == 0) {
            std::filesystem::rename(path, path.string() + ".part");
        } else {
            // A delta of -1 converts to the largest uint64_t, and the sum wraps round to size - 1.
            std::filesystem::resize_file(path, size + fault.delta);
        }
        EXPECT_FALSE(find_edit_models(app)) << fault.name;
        if (fault.delta == 0) std::filesystem::rename(path.string() + ".part", path);
        // Takes back the added or cut byte; after a rename the size is already right and this
        // changes nothing.
        std::filesystem::resize_file(path, size);
        EXPECT_TRUE(find_edit_models(app)) << fault.name;
    }
    std::filesystem::remove(edit / "tokenizer.json");
    // The name exists again, so a check for mere existence would pass.
    std::filesystem::create_directory(edit / "tokenizer.json");
    EXPECT_FALSE(find_edit_models(app)) << "a folder in a file's place";
}

TEST_F(ModelSets, ModelStatusReportsTheInstalledFolderAndTheTier) {
    register_state(Settings{.gpu = {}, .tier = "int8", .analytics = {}, .checkUpdates = {}});
    EXPECT_EQ(status(model_status), R"({"installed":false,"tier":"int8"})");
    TempDir elsewhere;
    // A complete set, so a status that did look at the variable would answer true.
    lay_out(elsewhere.path(), edit_model_files());
    ::setenv("EDIT_MODEL_DIR", elsewhere.path().c_str(), 1);
    EXPECT_EQ(status(model_status), R"({"installed":false,"tier":"int8"})") << "the variable is not consulted";
    lay_out(edit, edit_model_files());
    EXPECT_EQ(status(model_status), R"({"installed":true,"tier":"int8"})");
}

TEST_F(ModelSets, ModelStatusReadsAnAbsentTierAsFp16) {
    register_state(Settings{});
    EXPECT_EQ(status(model_status), R"({"installed":false,"tier":"fp16"})");
}

TEST_F(ModelSets, ToolsModelStatus) {
    // No state is registered in this test: the command has to answer without it.
    EXPECT_EQ(status(tools_model_status), R"({"installed":false,"totalBytes":73601058})");
    TempDir empty;
    ::setenv("EDIT_TOOLS_MODEL_DIR", empty.path().c_str(), 1);
    // The folder is empty: one named by the variable counts by existing, without a check of its
    // files.
    EXPECT_EQ(status(tools_model_status), R"({"installed":true,"totalBytes":73601058})") << "an existing folder";
    for (std::string named : {std::string(), (empty.path() / "missing").string()}) {
        ::setenv("EDIT_TOOLS_MODEL_DIR", named.c_str(), 1);
        EXPECT_EQ(status(tools_model_status), R"({"installed":false,"totalBytes":73601058})") << named;
    }
    // The variable still names the missing folder, so the set found now is the one in the default
    // place.
    lay_out(tools, tools_model_files());
    EXPECT_EQ(status(tools_model_status), R"({"installed":true,"totalBytes":73601058})");
}

TEST_F(ModelSets, WithoutALocalFolderNothingIsInstalled) {
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::unsetenv("HOME");
    // A relative XDG_DATA_HOME does not count, and without HOME there is nothing to fall back on.
    EXPECT_FALSE(edit_models_dir(app));
    EXPECT_EQ(status(tools_model_status), R"({"installed":false,"totalBytes":73601058})");
}

}  // namespace
}  // namespace cedar
