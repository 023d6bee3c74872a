// The edit pipeline end to end on the stand-in model set, whose parts compute what the
// generator script promises: every output depends on every input, the transformer carries
// the picture channels of the target tokens onto the reference tokens, and the decoder
// spreads those three channels over 16 x 16 blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "engine/edit/edit.h"
#include "engine/edit/sizing.h"
#include "engine/edit/tests/stand_in_expectations.h"
#include "engine/image/image.h"
#include "platform/files.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

// The tests share this folder, so one that breaks a file works on a copy made by copy_models.
const std::filesystem::path models = EDIT_TEST_MODEL_DIR;

// Opens the engine on the CPU. ASSERT_TRUE cannot stand here: it expands to a bare return, which a
// function returning an Engine rejects.
Engine load(const std::filesystem::path& dir = models) {
    auto engine = load_engine({.model_dir = dir, .precision = Precision::fp16, .device = Device::cpu});
    EXPECT_TRUE(engine) << engine.error().to_string();
    return std::move(*engine);
}

// Red follows the column and green the row, so swapped axes or a misplaced block change the
// pixels. Blue follows the diagonal and wraps: x + y = 300 gives 44. At width 200 the last column
// has red 199 * 255 / 200 = 253.
RgbImage gradient(uint32_t width, uint32_t height) {
    RgbImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width), p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((x + y) % 256);
        }
    }
    return image;
}

struct Report {
    float fraction;
    std::string label;
    // Fractions are compared exactly, so the pipeline must report the very float literals listed
    // in all_reports.
    bool operator==(const Report&) const = default;
};

struct Recorder {
    std::vector<Report> reports;
    // The callback captures this, so the Recorder must stay in place and alive until the run ends.
    // The label arrives as a view and is copied, since the reports are read after the run.
    ProgressCallback callback() {
        return [this](float fraction, std::string_view label) { reports.push_back({fraction, std::string(label)}); };
    }
};

// The order counts as well as the values. A run that stops early is compared with a prefix of this
// list.
const std::vector<Report> all_reports = {{0.05f, "Reading the image"}, {0.40f, "Preparing"}, {0.45f, "Loading the editor"},
                                         {0.6f, "Generating"},        {0.7f, "Generating"}, {0.8f, "Generating"},
                                         {0.9f, "Generating"},        {0.92f, "Finishing"}, {1.0f, "Done"}};

// The stand-ins carry the picture channels of the reference onto the result exactly, and
// the decoder spreads them over 16 x 16 blocks: the result is the source at the working
// size with each block in the colour of its top-left pixel.
RgbImage expected_picture(const RgbImage& source, Size size) {
    // The filter must match the pipeline's own: the tests compare pixels for equality, and another
    // resampling would give other bytes.
    RgbImage working = *resize_image(source, size.width, size.height, ResizeFilter::CatmullRom);
    RgbImage blocks{size.width, size.height, std::vector<uint8_t>(working.pixels.size())};
    for (size_t y = 0; y < size.height; ++y) {
        for (size_t x = 0; x < size.width; ++x) {
            // Clearing the low four bits rounds down to a multiple of 16: the pixel at x = 37, y =
            // 20 takes its colour from x = 32, y = 16.
            const uint8_t* top_left = &working.pixels[((y & ~size_t{15}) * size.width + (x & ~size_t{15})) * 3];
            std::copy_n(top_left, 3, &blocks.pixels[(y * size.width + x) * 3]);
        }
    }
    return blocks;
}

// These two are not opposites: an engine with only some sessions open fails both. The decoder has
// no part in either check.
bool all_slots_filled(const Engine& e) { return e.vision_session && e.lm_session && e.vae_encoder_session && e.dit_session; }
bool all_slots_empty(const Engine& e) { return !e.vision_session && !e.lm_session && !e.vae_encoder_session && !e.dit_session; }

TEST(EditPipeline, SmallRunGivesThePredictedImageNineReportsAndKeepsSessions) {
    Engine engine = load();
    RgbImage source = gradient(200, 150);
    Recorder recorder;
    auto result = run_edit_pipeline(engine, source, "make it blue", 256, recorder.callback());
    ASSERT_TRUE(result) << result.error().to_string();
    // A maximum of 256 also enlarges: the longer side goes from 200 to 256 and the other from 150
    // to 150 * 256 / 200 = 192, both multiples of 16.
    EXPECT_EQ(result->width, 256u);
    EXPECT_EQ(result->height, 192u);
    EXPECT_EQ(result->pixels, expected_picture(source, {256, 192}).pixels);
    EXPECT_EQ(recorder.reports, all_reports);
    ASSERT_TRUE(all_slots_filled(engine));

    // The next small run reuses the cached sessions.
    OrtSession* dit = engine.dit_session->handle();
    // A null callback is accepted; the run then simply has nobody to report to.
    ASSERT_TRUE(run_edit_pipeline(engine, source, "again", 256, nullptr));
    ASSERT_TRUE(all_slots_filled(engine));
    // An unchanged handle shows that the second run kept the transformer session instead of
    // opening another.
    EXPECT_EQ(engine.dit_session->handle(), dit);
}

TEST(EditPipeline, LargeRunReleasesTheCachedSessions) {
    Engine engine = load();
    // G counts blocks of 16 x 16 pixels: 800 / 16 = 50 and 50 * 50 = 2500. This run still keeps
    // its sessions, and filling the slots first means that finding them empty later proves a
    // release.
    ASSERT_TRUE(run_edit_pipeline(engine, gradient(800, 800), "x", std::nullopt, nullptr));  // G = 2500
    ASSERT_TRUE(all_slots_filled(engine));
    // One block more per side gives 51 * 51 = 2601, which is past the point where sessions are
    // kept. The two sizes bracket that limit.
    RgbImage source = gradient(816, 816);  // G = 2601
    Recorder recorder;
    auto result = run_edit_pipeline(engine, source, "x", std::nullopt, recorder.callback());
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_TRUE(all_slots_empty(engine));
    // Releasing sessions must not change what the user sees: the reports are the same nine as in a
    // small run.
    EXPECT_EQ(recorder.reports, all_reports);
    EXPECT_EQ(result->pixels, expected_picture(source, {816, 816}).pixels);
}

// A copy of the stand-in set to break; `replace` names parts taken from `variant`.
void copy_models(const testing::TempDir& dir, std::initializer_list<const char*> replace = {},
                 const char* variant = "short") {
    // Only the files at the top level are copied; the variant folders below it are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(models)) {
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string());
    }
    for (const char* part : replace) {
        // The graph and its weights are replaced together, since a graph from one set must not
        // read the weights of another. The loop above has already put both files in place, so
        // without overwrite_existing copy_file would throw.
        for (const std::string suffix : {".onnx", ".onnx.data"}) {
            std::filesystem::copy_file(models / variant / (part + suffix), dir / (part + suffix),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

TEST(EditPipeline, FailureToOpenTheTransformerKeepsEarlierStages) {
    testing::TempDir dir;
    copy_models(dir);
    // Loading the engine still succeeds without this file, because the transformer is opened only
    // during the run.
    std::filesystem::remove(dir / "dit.onnx");
    Engine engine = load(dir.path());
    Recorder recorder;
    auto result = run_edit_pipeline(engine, gradient(64, 48), "x", std::nullopt, recorder.callback());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "load dit.onnx");
    // The third report, "Loading the editor", is the last one before the failure; no "Generating"
    // may follow it.
    EXPECT_EQ(recorder.reports, (std::vector<Report>(all_reports.begin(), all_reports.begin() + 3)));
    // The sessions opened before the failure stay cached, so a later attempt need not open them
    // again.
    EXPECT_TRUE(engine.vision_session && engine.lm_session && engine.vae_encoder_session);
    EXPECT_FALSE(engine.dit_session);
}

TEST(EditPipeline, OutputsShorterThanReadAreErrors) {
    struct Case {
        const char* part;
        const char* variant;
        std::string message;
    };
    // Each case swaps a single part, and the message must name that part and its output. The row
    // counts hold for the 32 x 32 source used below and change with its size.
    const Case cases[] = {
        {"vision", "short", "vision output `deepstack1` holds fewer than 64 rows of 2560 values"},
        {"lm", "short", "language model output `hidden` holds fewer than 64 rows of 2560 values"},
        {"lm", "reshape", "cond reshape"},
        {"vae_encoder", "short", "vae_encoder output `latent` holds fewer than 128 values per token"},
        {"dit", "short", "dit output `vel` holds fewer values than the target tokens"},
        {"vae_decoder", "short", "decoder output `image` holds fewer than 3 x H x W values"},
    };
    // A 32 x 32 source: the vision picture is 256 x 256, 256 patches; the stand-in makes one
    // image token per 2 x 2 block of patches, 64 in all.
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so the replaced part of one case cannot reach the next.
        testing::TempDir dir;
        copy_models(dir, {c.part}, c.variant);
        Engine engine = load(dir.path());
        auto result = run_edit_pipeline(engine, gradient(32, 32), "x", std::nullopt, nullptr);
        ASSERT_FALSE(result) << c.part;
        EXPECT_EQ(result.error().message(), c.message) << c.part << " " << result.error().to_string();
    }
}

TEST(EditPipeline, ShortTablesAndEmptyImagesAreErrors) {
    struct Case {
        const char* file;
        size_t keep_bytes;
        std::string message;
    };
    // The counts in the messages follow from the bytes kept. 100 bytes are 50 half-precision
    // values; 3 bytes do not make one 4-byte float, so the count is 0 and the partial value is
    // dropped.
    const Case cases[] = {
        {"vision_pos_embed.f16.bin", 100, "vision_pos_embed holds 50 values, fewer than 48 x 48 x 1024"},
        {"vision_inv_freq.f32.bin", 3, "vision_inv_freq holds 0 values, fewer than 16"},
        // Rows for the ids 0 to 9 only; the prompt starts with <|im_start|>, id 256.
        {"embed_tokens.f16.bin", 2560 * 2 * 10, "token id 256 has no row in embed_tokens"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        copy_models(dir);
        std::filesystem::resize_file(dir / c.file, c.keep_bytes);
        // A short table does not stop the engine from loading; the error comes from the run.
        Engine engine = load(dir.path());
        auto result = run_edit_pipeline(engine, gradient(32, 32), "x", std::nullopt, nullptr);
        ASSERT_FALSE(result) << c.file;
        EXPECT_EQ(result.error().message(), c.message) << c.file;
    }
    Engine engine = load();
    // The models are intact here, so the empty picture alone makes the run fail.
    EXPECT_FALSE(run_edit_pipeline(engine, RgbImage{}, "x", 64, nullptr));
}

// A definition may declare padding far beyond any buffer: the edit fails, it does not abort.
TEST(EditPipeline, PaddingBeyondAnyBufferIsAnError) {
    testing::TempDir dir;
    copy_models(dir);
    Json definition = *parse_json(*read_text_file(dir / "tokenizer.json"));
    // 2 to the power of 62 fits the 64-bit field but not memory: even at one byte per token it
    // would take 4 EiB. The tokenizer file still loads, and the failed allocation must come back
    // as an ordinary error.
    definition["padding"] = {{"strategy", {{"Fixed", uint64_t{1} << 62}}}, {"pad_id", 0}};
    ASSERT_TRUE(write_file(dir / "tokenizer.json", write_json(definition)));
    Engine engine = load(dir.path());
    auto result = run_edit_pipeline(engine, gradient(32, 32), "x", std::nullopt, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "not enough memory for the edit");
}

TEST(EditPipeline, RefusesAnInstructionSpellingTheImageMarker) {
    Engine engine = load();
    // The prompt holds a counted run of image tokens, and a marker spelled in the instruction
    // would look like one more.
    auto result = run_edit_pipeline(engine, gradient(64, 64), "put <|image_pad|> here", std::nullopt, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the instruction must not contain the image marker <|image_pad|>");
    // Another marker in the same spelling passes, so the refusal is about the image marker and not
    // about the <|...|> form.
    auto fine = run_edit_pipeline(engine, gradient(64, 64), "put <|vision_end|> here", std::nullopt, nullptr);
    EXPECT_TRUE(fine) << fine.error().to_string();
}

TEST(EditPipeline, RefusesAnInstructionAboveTheLimitBeforeAnyWork) {
    Engine engine = load();
    Recorder recorder;
    // The limit counts bytes, not characters or tokens.
    auto result = run_edit_pipeline(engine, gradient(64, 64), std::string(40'000, 'x'), std::nullopt, recorder.callback());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the instruction is too long: 40000 bytes, at most 4096");
    // No report and no language model session: the length is checked before the first stage
    // starts.
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_FALSE(engine.lm_session);
}

TEST(EditPipeline, RefusesAWorkingSizeAboveTheCapBeforeAnyWork) {
    Engine engine = load();
    Recorder recorder;
    // A 64 x 64 source is scaled up to the requested maximum, so a tiny picture can ask for 100000
    // x 100000, or 10 billion pixels. The cap of 16777216 equals 4096 x 4096.
    auto result = run_edit_pipeline(engine, gradient(64, 64), "x", 100000, recorder.callback());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "working size 100000x100000 is above the limit of 16777216 pixels");
    EXPECT_TRUE(recorder.reports.empty());
}

// An edit whose tensors are dumped into `folder`.
Result<RgbImage> dumped_edit(Engine& engine, const std::filesystem::path& folder, const RgbImage& source,
                             std::optional<uint32_t> max_size) {
    ::setenv("EDIT_DUMP", folder.c_str(), 1);
    // The variable belongs to the whole process, so it is set for this one run only. The result is
    // held until the variable is cleared, which keeps later tests from dumping after a failed edit
    // too.
    auto result = run_edit_pipeline(engine, source, "make it blue", max_size, nullptr);
    ::unsetenv("EDIT_DUMP");
    return result;
}

TEST(EditPipeline, DumpWritesTheTensorsAndMeta) {
    testing::TempDir dump;
    testing::TempDir elsewhere;
    ASSERT_TRUE(write_file(elsewhere / "victim", "precious"));
    // A dump that simply opened this name for writing would go through the link and overwrite the
    // victim file.
    std::filesystem::create_symlink(elsewhere / "victim", dump / "noise.f32");  // planted
    Engine engine = load();
    RgbImage source = gradient(120, 90);
    auto result = dumped_edit(engine, dump.path(), source, 128);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*read_text_file(elsewhere / "victim"), "precious") << "a planted link is never followed";
    // The vision picture is 320 x 224: 20 x 14 patches, 70 image tokens.
    const size_t lt = build_prompt_ids(engine.tokenizer, "make it blue", 70)->size() - 64;
    // One row of 2560 values for each prompt id, less 64 ids that have no row in the dump.
    EXPECT_EQ(read_floats(dump / "cond.f32").size(), lt * 2560);
    // 120 x 90 with a maximum of 128 becomes 128 x 96, which is 8 columns by 6 rows: 48 tokens of
    // 128 values.
    const std::vector<float> reference =
        expected_reference(*resize_image(source, 128, 96, ResizeFilter::CatmullRom));
    EXPECT_EQ(read_floats(dump / "ref_tok.f32"), reference);
    const std::vector<float> final = read_floats(dump / "final.f32");
    ASSERT_EQ(final.size(), reference.size());
    for (size_t i = 0; i < final.size(); ++i) {
        // The index modulo 128 is the channel, since the tokens lie one after another. Values 0 to
        // 2 of each token are compared and the other 125 skipped.
        if (i % 128 >= 3) continue;  // the picture channels end on the reference
        EXPECT_NEAR(final[i], reference[i], 1e-5) << "token " << i / 128 << ", channel " << i % 128;
    }
    // refgh and refgw count blocks, th and tw pixels: 96 / 16 = 6 and 128 / 16 = 8.
    EXPECT_EQ(*read_text_file(dump / "meta.txt"), "lt=" + std::to_string(lt) + " refgh=6 refgw=8 th=96 tw=128");
    // Exact equality also rules out any group or other bits, which a file created with default
    // permissions would usually have.
    for (const char* name : {"cond.f32", "ref_tok.f32", "final.f32", "meta.txt"}) {
        EXPECT_EQ(std::filesystem::status(dump / name).permissions(), std::filesystem::perms::owner_read |
                                                                          std::filesystem::perms::owner_write)
            << name << " is the user's own";
    }
}

// Each input of each part is fed where it belongs: the dumped tensors are what the stand-ins
// make of inputs derived by hand from a square picture that is never resampled, so a table
// fed to the wrong input, a swapped deep-stack level or a transposed patch grid shows.
TEST(EditPipeline, EveryModelInputReachesItsPlace) {
    testing::TempDir dump;
    Engine engine = load();
    // At 256 x 256 neither the vision picture nor the working picture needs scaling, so the
    // expected tensors do not depend on a resampling filter.
    RgbImage source = gradient(256, 256);
    auto result = dumped_edit(engine, dump.path(), source, std::nullopt);
    ASSERT_TRUE(result) << result.error().to_string();
    const auto ids = *build_prompt_ids(engine.tokenizer, "make it blue", 64);  // 16 x 16 patches
    // The expectation takes the same engine and ids as the run, so a mismatch points at how the
    // inputs are wired.
    const StandInEdit expected = expected_stand_in_edit(engine, source, ids);
    // Single-precision sums against double ones: the final tokens carry a sum over the whole text.
    EXPECT_EQ(differences(read_floats(dump / "cond.f32"), expected.cond, 2560, 1e-5), "") << "cond";
    // The reference tokens are compared with zero tolerance, the last argument; an empty text
    // means no difference was found.
    EXPECT_EQ(differences(read_floats(dump / "ref_tok.f32"), expected.reference, 128, 0.0), "") << "ref_tok";
    EXPECT_EQ(differences(read_floats(dump / "final.f32"), expected.final, 128, 1e-4), "") << "final";
    EXPECT_EQ(result->pixels, expected_picture(source, {256, 256}).pixels);
}

TEST(EditPipeline, DumpIntoAMissingFolderIsIgnored) {
    testing::TempDir dump;
    ::setenv("EDIT_DUMP", (dump / "missing").c_str(), 1);
    Engine engine = load();
    auto result = run_edit_pipeline(engine, gradient(40, 40), "x", std::nullopt, nullptr);
    ::unsetenv("EDIT_DUMP");
    EXPECT_TRUE(result) << result.error().to_string();
    // The dump does not create its folder, and the failed writes leave the edit itself untouched.
    EXPECT_FALSE(std::filesystem::exists(dump / "missing"));
}

TEST(DecodeLatents, ValueMappingAndSize) {
    Engine engine = load();
    auto decoder = open_model_part(engine, "vae_decoder");
    ASSERT_TRUE(decoder);
    // The range -1 to 1 maps to 0 to 255 with rounding: -0.996 gives 0.004 * 127.5 = 0.51, so 1,
    // and 0 gives 127.5, so 128. Values outside are clamped, and NaN becomes 0 instead of an
    // undefined conversion.
    const float values[] = {-1.5f, -1.0f, -0.996f, 0.0f, 1.0f, 1.2f, NAN};
    const uint8_t bytes[] = {0, 0, 1, 128, 255, 255, 0};
    for (size_t i = 0; i < std::size(values); ++i) {
        // One token with the same value in all 128 channels makes one block, so every byte of the
        // 16 x 16 picture must be equal.
        LatentTokens one{std::vector<float>(128, values[i]), 1, 1};
        auto image = decode_latents(*decoder, one);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 16u);
        EXPECT_EQ(image->height, 16u);
        EXPECT_EQ(image->pixels, std::vector<uint8_t>(16 * 16 * 3, bytes[i])) << values[i];
    }
    // 48 rows and 64 columns must give height 768 and width 1024; a square grid would hide a swap
    // of the two.
    LatentTokens wide{std::vector<float>(48 * 64 * 128, 0.0f), 48, 64};
    auto image = decode_latents(*decoder, wide);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1024u);
    EXPECT_EQ(image->height, 768u);
    EXPECT_FALSE(decode_latents(*decoder, {std::vector<float>(127, 0.0f), 1, 1}));  // too few token values
}

TEST(DumpTensor, LittleEndianFloatsAndSilentFailure) {
    testing::TempDir dir;
    const float values[] = {1.0f, -2.0f, 0.5f};
    dump_tensor(dir.path().string(), "t", values);
    // The name gains the suffix .f32, and the file holds the bare values with no header: 1.0 is
    // 0x3F800000, stored with its lowest byte first.
    EXPECT_EQ(*read_file_bytes(dir / "t.f32"),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F}));
    // A folder that does not exist is neither created nor reported; the call just returns.
    dump_tensor((dir / "missing").string(), "t", values);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace cedar
