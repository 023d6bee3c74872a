// The edit_image handler on the real engine and the stand-in model set: when it loads,
// what it keeps, and the order in which failures are reported.
#include "quillbridge/edit_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "engine/image/image.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

const std::filesystem::path kStandInModels = EDIT_TEST_MODEL_DIR;

class EditImageTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* saved = ::getenv("EDIT_MODEL_DIR")) saved_ = saved;
        use_models(dir_ / "models");
    }
    void TearDown() override {
        if (saved_) ::setenv("EDIT_MODEL_DIR", saved_->c_str(), 1);
        else ::unsetenv("EDIT_MODEL_DIR");
    }
    void use_models(const std::filesystem::path& path) { ::setenv("EDIT_MODEL_DIR", path.c_str(), 1); }
    void install_models() { std::filesystem::copy(kStandInModels, dir_ / "models", std::filesystem::copy_options::recursive); }

    ToolOutcome call(const std::string& path, const std::string& extra = "") {
        auto arguments = parse_json(R"({"instruction":"make it warmer","path":")" + path + "\"" + extra + "}");
        EXPECT_TRUE(arguments);
        return handle_edit_image(slot_, *arguments);
    }
    std::string input(const std::string& name) const { return (dir_ / name).string(); }
    static std::string description(const std::string& path) { return image_format_from_path(path).error().message(); }

    testing::TempDir dir_;
    EngineSlot slot_;
    std::optional<std::string> saved_;
};

TEST_F(EditImageTool, ArgumentErrorsComeBeforeAnyLoad) {
    ToolOutcome outcome = handle_edit_image(slot_, Json::object());
    EXPECT_TRUE(outcome.is_error);
    EXPECT_EQ(outcome.text, "missing 'path'");
    outcome = call("a.png", R"(,"max_size":4294967296)");
    EXPECT_EQ(outcome.text, "invalid 'max_size': 4294967296 is larger than 4294967295");
    EXPECT_FALSE(slot_.engine);
}

TEST_F(EditImageTool, FailedLoadLeavesTheSlotEmptyAndTheNextCallLoads) {
    ToolOutcome failed = call(input("missing.png"));
    EXPECT_TRUE(failed.is_error);
    EXPECT_EQ(failed.text, "engine load failed: load rt_aux");
    EXPECT_FALSE(slot_.engine);

    install_models();
    ToolOutcome loaded = call(input("missing.png"));
    EXPECT_TRUE(loaded.is_error);
    EXPECT_TRUE(loaded.text.starts_with("open " + input("missing.png") + ": ")) << loaded.text;
    ASSERT_TRUE(slot_.engine);
    EXPECT_EQ(slot_.engine->device, Device::directml);  // the first attempt is accepted
    EXPECT_EQ(slot_.engine->precision, Precision::fp16);
    EXPECT_EQ(slot_.engine->model_dir, dir_ / "models");
}

TEST_F(EditImageTool, LoadedEngineIsKeptWhateverTheFolderDoesLater) {
    install_models();
    call(input("missing.png"));
    ASSERT_TRUE(slot_.engine);
    const float* tables = slot_.engine->embed_tokens.data();
    use_models(dir_ / "gone");
    ToolOutcome outcome = call(input("missing.png"));
    EXPECT_TRUE(outcome.text.starts_with("open ")) << outcome.text;
    EXPECT_EQ(slot_.engine->embed_tokens.data(), tables);
}

TEST_F(EditImageTool, InputFormatIsChosenByExtensionAfterTheLoad) {
    install_models();
    std::ofstream(input("image.heic")) << "not really";
    std::ofstream(input("noextension")) << "not really";
    for (std::string name : {"image.heic", "noextension", "picture.tga"}) {
        ToolOutcome outcome = call(input(name));
        EXPECT_TRUE(outcome.is_error);
        EXPECT_EQ(outcome.text, "open " + input(name) + ": " + description(input(name)));
    }
}

}  // namespace
}  // namespace cedar
