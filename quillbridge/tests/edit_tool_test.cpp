// The edit_image handler on the real engine and the stand-in model set: when it loads,
// what it keeps, and the order in which failures are reported.
#include "quillbridge/edit_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "engine/image/image.h"
#include "platform/files.h"
#include "platform/tests/planted_link.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

// Tests work on a copy of this folder, so one that deletes a model leaves the set intact for the
// others.
const std::filesystem::path kStandInModels = EDIT_TEST_MODEL_DIR;

// Each test gets its own temporary folder, an empty engine slot and EDIT_MODEL_DIR pointing at a
// "models" folder that does not exist until install_models copies it there. A test that wants the
// load to fail simply leaves that call out.
class EditImageTool : public ::testing::Test {
protected:
    void SetUp() override { use_models(dir_ / "models"); }
    void use_models(const std::filesystem::path& path) { ::setenv("EDIT_MODEL_DIR", path.c_str(), 1); }
    void install_models() { std::filesystem::copy(kStandInModels, dir_ / "models", std::filesystem::copy_options::recursive); }

    // Both parameters are pasted into the JSON text unescaped. `extra` must be empty or begin with
    // a comma and hold complete members, such as `,"max_size":64`.
    ToolOutcome call(const std::string& path, const std::string& extra = "") {
        auto arguments = parse_json(R"({"instruction":"make it warmer","path":")" + path + "\"" + extra + "}");
        EXPECT_TRUE(arguments);
        return handle_edit_image(slot_, *arguments);
    }
    std::string input(const std::string& name) const { return (dir_ / name).string(); }
    // A 40 x 24 picture saved under `name` in the format its extension names.
    std::string picture(const std::string& name) const {
        RgbImage image{.width = 40, .height = 24, .pixels = std::vector<uint8_t>(40 * 24 * 3)};
        // The cast wraps at 256, so the bytes vary along the picture: i = 36 gives 252 and i = 37
        // gives 259 - 256 = 3.
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
        EXPECT_TRUE(save_image_by_extension(input(name), image));
        return input(name);
    }
    static std::pair<uint32_t, uint32_t> size_of(const std::string& path) {
        auto image = open_image_by_extension(path);
        EXPECT_TRUE(image) << image.error().message();
        // EXPECT_TRUE does not stop the test, so a picture that failed to open reports 0 x 0 and
        // the caller's comparison fails too.
        return image ? std::pair{image->width, image->height} : std::pair{0u, 0u};
    }
    // Valid only for a path whose format is refused, because the error is read without a check.
    // Taking the text from the engine spares the tests a copy of its wording.
    static std::string description(const std::string& path) { return image_format_from_path(path).error().message(); }

    testing::TempDir dir_;
    EngineSlot slot_;
    testing::SavedEnv saved_{"EDIT_MODEL_DIR"};
};

TEST_F(EditImageTool, ArgumentErrorsComeBeforeAnyLoad) {
    // No models are installed yet, so a load attempted too early would show up as an "engine load
    // failed" text.
    ToolOutcome outcome = handle_edit_image(slot_, Json::object());
    EXPECT_TRUE(outcome.is_error);
    EXPECT_EQ(outcome.text, "missing 'path'");
    outcome = call("a.png", R"(,"max_size":4294967296)");
    EXPECT_EQ(outcome.text, "invalid 'max_size': 4294967296 is larger than 4294967295");
    // From here on a load could succeed, so the empty slot at the end proves that the length check
    // came first.
    install_models();
    outcome = handle_edit_image(slot_, Json{{"path", picture("a.png")}, {"instruction", std::string(40'000, 'x')}});
    EXPECT_EQ(outcome.text, "the instruction is too long: 40000 bytes, at most 4096");
    EXPECT_FALSE(slot_.engine);
}

TEST_F(EditImageTool, FailedLoadLeavesTheSlotEmptyAndTheNextCallLoads) {
    // Both the models and the picture are missing; the load error is the one reported, so the
    // engine is loaded before the input is opened.
    ToolOutcome failed = call(input("missing.png"));
    EXPECT_TRUE(failed.is_error);
    EXPECT_EQ(failed.text, "engine load failed: load rt_aux");
    EXPECT_FALSE(slot_.engine);

    install_models();
    // The same call now gets past the load and fails on the picture. The engine stays in the slot
    // although the call itself failed.
    ToolOutcome loaded = call(input("missing.png"));
    EXPECT_TRUE(loaded.is_error);
    EXPECT_TRUE(loaded.text.starts_with("open " + input("missing.png") + ": ")) << loaded.text;
    ASSERT_TRUE(slot_.engine);
    EXPECT_EQ(slot_.engine->device, Device::directml);  // the first attempt is accepted
    EXPECT_EQ(slot_.engine->precision, Precision::fp16);
    EXPECT_EQ(slot_.engine->model_dir, dir_ / "models");
}

TEST_F(EditImageTool, WorkingSizeAboveTheLimitIsRefusedBeforeTheLoad) {
    install_models();
    // The long side becomes 100000 and the short one 100000 * 24 / 40 = 60000, far more pixels
    // than the limit of 4096 * 4096 = 16777216. The models are installed, so the slot is empty
    // because of the refusal and not because of a failed load.
    ToolOutcome outcome = call(picture("small.png"), R"(,"max_size":100000)");
    EXPECT_TRUE(outcome.is_error);
    EXPECT_EQ(outcome.text, "working size 100000x60000 is above the limit of 16777216 pixels; "
                            "pass a `max_size` of 4096 or less to edit a smaller copy");
    EXPECT_FALSE(slot_.engine);
}

TEST_F(EditImageTool, LoadedEngineIsKeptWhateverTheFolderDoesLater) {
    install_models();
    call(input("missing.png"));
    ASSERT_TRUE(slot_.engine);
    // The address of the table identifies the engine: if it is unchanged after the second call,
    // nothing was reloaded.
    const float* tables = slot_.engine->embed_tokens.data();
    // This folder does not exist, so a handler that looked at it again would report a load failure
    // instead of "open".
    use_models(dir_ / "gone");
    ToolOutcome outcome = call(input("missing.png"));
    EXPECT_TRUE(outcome.text.starts_with("open ")) << outcome.text;
    EXPECT_EQ(slot_.engine->embed_tokens.data(), tables);
}

TEST_F(EditImageTool, InputFormatIsChosenByExtensionAfterTheLoad) {
    install_models();
    std::ofstream(input("image.heic")) << "not really";
    std::ofstream(input("noextension")) << "not really";
    // Two of these files hold plain text and picture.tga is never created, yet all three give the
    // error for their extension, so neither content nor existence matters.
    for (std::string name : {"image.heic", "noextension", "picture.tga"}) {
        ToolOutcome outcome = call(input(name));
        EXPECT_TRUE(outcome.is_error);
        EXPECT_EQ(outcome.text, "open " + input(name) + ": " + description(input(name)));
    }
}

TEST_F(EditImageTool, EditsToTheDefaultPathAsPngWhateverTheInputFormat) {
    install_models();
    std::string photo = picture("photo.jpg");
    ToolOutcome outcome = call(photo, R"(,"max_size":64)");
    EXPECT_FALSE(outcome.is_error) << outcome.text;
    EXPECT_EQ(outcome.text, "Edited image saved to " + photo + "_edited.png");
    // Scaling 40 x 24 to a long side of 64 gives an exact height of 38.4; the expected 32 shows
    // that the proportions are kept only roughly.
    EXPECT_EQ(size_of(photo + "_edited.png"), std::pair(64u, 32u));  // a smaller source is enlarged
}

TEST_F(EditImageTool, ReadsByExtensionWhateverItsLetterCase) {
    install_models();
    std::string scan = picture("scan.TIF");
    ToolOutcome outcome = call(scan, R"(,"output_path":")" + input("out.webp") + "\"");
    EXPECT_FALSE(outcome.is_error) << outcome.text;
    EXPECT_EQ(outcome.text, "Edited image saved to " + input("out.webp"));
    // Without max_size the source's 40 x 24 sets the size, and the result comes out smaller on
    // both sides.
    EXPECT_EQ(size_of(input("out.webp")), std::pair(32u, 16u));  // the source's long side
}

TEST_F(EditImageTool, InputGivenAgainAsOutputIsOverwritten) {
    install_models();
    std::string photo = picture("photo.png");
    ToolOutcome outcome = call(photo, R"(,"output_path":")" + photo + "\"");
    EXPECT_FALSE(outcome.is_error) << outcome.text;
    // The source was 40 x 24, so the new size proves that the file was really replaced.
    EXPECT_EQ(size_of(photo), std::pair(32u, 16u));
}

// MCP clients often name an output in /tmp, where anyone may plant a link first.
TEST_F(EditImageTool, AnOutputPathThroughAnotherUsersLinkInASharedFolderIsRefused) {
    // The test must create a link owned by another user and skips, giving the reason, where that
    // cannot be done.
    if (auto why = testing::planting_unavailable(); !why.empty()) GTEST_SKIP() << why;
    install_models();
    std::string photo = picture("photo.png");
    const auto notes = testing::private_notes(dir_.path());
    // Mode 01777 is that of a typical /tmp: everyone may write, and the sticky bit limits who may
    // delete or rename entries.
    const auto planted = testing::shared_folder(dir_.path(), "tmp", 01777) / "out.png";
    ASSERT_TRUE(testing::plant_link_as(testing::kStranger, notes, planted));
    ToolOutcome outcome = call(photo, R"(,"output_path":")" + planted.string() + "\"");
    EXPECT_TRUE(outcome.is_error);
    EXPECT_EQ(outcome.text, "save " + planted.string() + ": Permission denied (os error 13)");
    // The refusal must neither write through the link nor replace it, so both the target's text
    // and the link itself are checked.
    EXPECT_EQ(testing::text_of(notes), "root's notes");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

TEST_F(EditImageTool, UnwritableFormatFailsAfterTheEditAndTouchesNoFile) {
    install_models();
    std::string photo = picture("photo.png");
    // One target exists beforehand and the other two do not, so the loop covers both keeping old
    // bytes and creating nothing.
    std::ofstream(input("kept.tga")) << "keep me";
    for (std::string name : {"kept.tga", "noextension", "new.heic"}) {
        ToolOutcome outcome = call(photo, R"(,"output_path":")" + input(name) + "\"");
        EXPECT_TRUE(outcome.is_error);
        EXPECT_EQ(outcome.text, "save " + input(name) + ": " + description(input(name)));
    }
    std::ifstream kept(input("kept.tga"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    EXPECT_FALSE(std::filesystem::exists(input("noextension")));
    EXPECT_FALSE(std::filesystem::exists(input("new.heic")));
}

// The stand-in set carries the reference picture through to the result, so a fully
// transparent input comes back in its stored colour: alpha is dropped, never composited.
TEST_F(EditImageTool, TransparentPixelsEnterTheEditWithTheirStoredColour) {
    install_models();
    RgbaImage clear{.width = 32, .height = 32, .pixels = {}};
    // Alpha is 0 everywhere: blending over white would give 255 in each channel and over black 0,
    // both far from the stored 200, 100, 50.
    for (size_t i = 0; i < 32 * 32; ++i) clear.pixels.insert(clear.pixels.end(), {200, 100, 50, 0});
    auto png = encode_png(clear);
    ASSERT_TRUE(png);
    ASSERT_TRUE(write_file(input("clear.png"), *png));
    ToolOutcome outcome = call(input("clear.png"));
    ASSERT_FALSE(outcome.is_error) << outcome.text;
    auto edited = open_image_by_extension(input("clear.png") + "_edited.png");
    ASSERT_TRUE(edited);
    // An opened picture has four bytes a pixel, so this step visits the colours and leaves alpha
    // unchecked. The tolerance of 1 allows for rounding.
    for (size_t i = 0; i < edited->pixels.size(); i += 4) {
        EXPECT_NEAR(edited->pixels[i], 200, 1);
        EXPECT_NEAR(edited->pixels[i + 1], 100, 1);
        EXPECT_NEAR(edited->pixels[i + 2], 50, 1);
    }
}

TEST_F(EditImageTool, EditErrorIsItsOutermostMessageAndTheEngineStays) {
    install_models();
    // Loading still succeeds without this model, as the assertion below shows; the failure appears
    // only when an edit runs.
    std::filesystem::remove(dir_ / "models" / "dit.onnx");
    std::string photo = picture("photo.png");
    auto engine = load_engine({.model_dir = dir_ / "models", .precision = Precision::fp16, .device = Device::cpu});
    ASSERT_TRUE(engine);
    // The expected message comes from running the pipeline directly, with a black picture and
    // another instruction, so it must not depend on either.
    auto expected = run_edit_pipeline(*engine, RgbImage{40, 24, std::vector<uint8_t>(40 * 24 * 3)}, "x", {}, {});
    ASSERT_FALSE(expected);

    ToolOutcome outcome = call(photo);
    EXPECT_TRUE(outcome.is_error);
    EXPECT_EQ(outcome.text, expected.error().message());
    // A failed edit does not empty the slot, so a later call need not load again.
    EXPECT_TRUE(slot_.engine);
    EXPECT_FALSE(std::filesystem::exists(photo + "_edited.png"));
}

}  // namespace
}  // namespace cedar
