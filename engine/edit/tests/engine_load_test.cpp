/*
 * Checks how an engine is loaded from a model folder and how its parts are opened as sessions. The
 * fixture writes a small complete folder, a test damages it, and load_engine must give either the
 * expected values or the expected error chain, outermost context first and root cause last.
 * Separate tests feed read_f16_file whole files of known bit patterns, and open_model_part is run
 * against the folder named by EDIT_TEST_MODEL_DIR, or an empty one, to pin down file names,
 * devices and errors.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "engine/edit/edit.h"
#include "platform/files.h"
#include "platform/tests/bounded_call.h"
#include "platform/tests/fifo.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

const std::string minimal_tokenizer = R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": []}})";
const std::string no_such_file = "No such file or directory (os error 2)";

std::vector<uint8_t> bytes_of(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

// A model folder with the three tables and a tokenizer; tests break one file at a time.
class ModelFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Half floats are stored low byte first: 00 3C is 0x3C00, or 1.0, and 00 C0 is 0xC000, or
        // -2.0. The single 7F left over is half a value.
        ASSERT_TRUE(write_file(dir / "embed_tokens.f16.bin", bytes_of({0x00, 0x3C, 0x00, 0xC0, 0x7F})));
        // 0x3800 is 0.5 as a half float.
        ASSERT_TRUE(write_file(dir / "vision_pos_embed.f16.bin", bytes_of({0x00, 0x38})));
        std::vector<uint8_t> freq(66, 0);
        // Bytes 0 to 3 read as 0x3F800000, low byte first; the other frequencies stay zero.
        freq[2] = 0x80, freq[3] = 0x3F;  // 1.0f
        ASSERT_TRUE(write_file(dir / "vision_inv_freq.f32.bin", freq));
        ASSERT_TRUE(write_file(dir / "tokenizer.json", minimal_tokenizer));
    }
    // Sets only the folder, precision and device, so the remaining engine settings come out at
    // their defaults.
    Result<Engine> load(Device device = Device::cpu) {
        return load_engine({.model_dir = dir.path(), .precision = Precision::int8, .device = device});
    }
    std::string path_of(const char* name) { return (dir / name).string(); }
    testing::TempDir dir;
};

TEST_F(ModelFolder, LoadsTablesTokenizerAndConstants) {
    // create_session refuses webgpu, so this load can succeed only because it opens no session;
    // the empty session members are checked below.
    auto engine = load(Device::webgpu);  // an unusable device is stored, not checked
    ASSERT_TRUE(engine) << engine.error().to_string();
    EXPECT_EQ(engine->embed_tokens, (std::vector<float>{1.0f, -2.0f}));  // the fifth byte is ignored
    EXPECT_EQ(engine->vision_pos_embed, (std::vector<float>{0.5f}));
    ASSERT_EQ(engine->vision_inv_freq.size(), 16u);  // 66 bytes: the last two are ignored
    EXPECT_EQ(engine->vision_inv_freq[0], 1.0f);
    EXPECT_EQ(engine->model_dir, dir.path());
    EXPECT_EQ(engine->precision, Precision::int8);
    EXPECT_EQ(engine->device, Device::webgpu);
    EXPECT_FALSE(engine->vision_session || engine->lm_session || engine->vae_encoder_session || engine->dit_session);
    // These three are not given by load(), so the checks pin the default values.
    EXPECT_EQ(engine->steps, 4u);
    EXPECT_EQ(engine->shift, 6.0);
    EXPECT_EQ(engine->vision_max_side, 384u);
}

// Three bytes hold no complete 32-bit float, and the load still succeeds with zero frequencies
// rather than reporting an error.
TEST_F(ModelFolder, ShortFrequencyFileGivesAnEmptyList) {
    ASSERT_TRUE(write_file(dir / "vision_inv_freq.f32.bin", bytes_of({1, 2, 3})));
    auto engine = load();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->vision_inv_freq.empty());
}

TEST_F(ModelFolder, ErrorChains) {
    struct Case {
        const char* remove;
        const char* rewrite;  // tokenizer text, when not null
        std::vector<std::string> chain;
    };
    const std::string tokenizer_context = "load tokenizer " + path_of("tokenizer.json");
    // The frequency file's chain has no "read" link with a path, unlike those of the other three
    // files; the comparison is exact, so adding one would fail here.
    const Case cases[] = {
        {"embed_tokens.f16.bin", nullptr, {"load rt_aux", "read " + path_of("embed_tokens.f16.bin"), no_such_file}},
        {"vision_pos_embed.f16.bin", nullptr,
         {"load rt_aux", "read " + path_of("vision_pos_embed.f16.bin"), no_such_file}},
        {"vision_inv_freq.f32.bin", nullptr, {"load rt_aux", no_such_file}},
        {"tokenizer.json", nullptr, {tokenizer_context, "read " + path_of("tokenizer.json"), no_such_file}},
    };
    for (const Case& c : cases) {
        // Writes all four files again, which restores the one removed by the previous case and
        // leaves exactly one missing.
        SetUp();
        std::filesystem::remove(dir / c.remove);
        auto engine = load();
        ASSERT_FALSE(engine) << c.remove;
        EXPECT_EQ(engine.error().chain(), c.chain) << c.remove;
    }
}

// A FIFO in place of a model file is refused without waiting for a writer.
TEST_F(ModelFolder, AFifoInPlaceOfAFileIsRefusedAtOnce) {
    const std::string fifo = "not a regular file";
    const std::string tokenizer_context = "load tokenizer " + path_of("tokenizer.json");
    const struct {
        const char* name;
        std::vector<std::string> chain;
    } cases[] = {
        {"embed_tokens.f16.bin", {"load rt_aux", "read " + path_of("embed_tokens.f16.bin"), fifo}},
        {"vision_inv_freq.f32.bin", {"load rt_aux", fifo}},
        {"tokenizer.json", {tokenizer_context, "read " + path_of("tokenizer.json"), fifo}},
    };
    for (const auto& c : cases) {
        // Restores the regular files first, so that the FIFO planted below is the only thing wrong
        // with the folder.
        SetUp();
        std::filesystem::remove(dir / c.name);
        testing::Fifo planted(dir / c.name);
        const std::filesystem::path folder = dir.path();
        // The lambda holds its own copy of the folder path and refers to neither the fixture nor
        // the loop's variables.
        auto engine = testing::bounded_call(
            [folder] { return load_engine({.model_dir = folder, .precision = Precision::int8, .device = Device::cpu}); });
        // Two layers are checked: the outer one tells whether the call came back in time, the
        // inner one is the load's own result, which must be an error.
        ASSERT_TRUE(engine) << c.name << ": the load waits on the FIFO";
        ASSERT_FALSE(*engine) << c.name;
        EXPECT_EQ(engine->error().chain(), c.chain) << c.name;
    }
}

// Three files are bad at once, and the error must name the position table. This fixes the order of
// the load: that table is read before the frequencies and the tokenizer, and nothing later
// replaces its error.
TEST_F(ModelFolder, FirstFailureEndsTheLoad) {
    std::filesystem::remove(dir / "vision_pos_embed.f16.bin");
    std::filesystem::remove(dir / "vision_inv_freq.f32.bin");
    ASSERT_TRUE(write_file(dir / "tokenizer.json", std::string_view("")));
    auto engine = load();
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error().chain()[1], "read " + path_of("vision_pos_embed.f16.bin"));
}

TEST_F(ModelFolder, BadTokenizerFilesNameTheFile) {
    // In order: an empty file, a second JSON value after a valid one, a model that is not an
    // object, bytes that are not UTF-8, and whitespace alone.
    const std::string texts[] = {"", minimal_tokenizer + " {}", "{\"model\": 1}", "\xff\xfe", "   "};
    for (const std::string& text : texts) {
        ASSERT_TRUE(write_file(dir / "tokenizer.json", text));
        auto engine = load();
        ASSERT_FALSE(engine) << text;
        EXPECT_EQ(engine.error().message(), "load tokenizer " + path_of("tokenizer.json"));
        // Requires a cause beneath the context but leaves its wording open.
        EXPECT_GE(engine.error().chain().size(), 2u);
    }
    // Whitespace around the document is accepted, in contrast to the trailing `{}` above.
    ASSERT_TRUE(write_file(dir / "tokenizer.json", "\n " + minimal_tokenizer + " \n"));
    EXPECT_TRUE(load());
}

TEST(ReadF16File, WidensEveryBitPatternExactly) {
    testing::TempDir dir;
    std::vector<uint8_t> all(65536 * 2);
    // Pattern h is stored at index h, low byte first, so the position of a value in the result is
    // also its bit pattern.
    for (uint32_t h = 0; h < 65536; ++h) all[2 * h] = h & 0xFF, all[2 * h + 1] = h >> 8;
    ASSERT_TRUE(write_file(dir / "all.bin", all));
    auto values = read_f16_file(dir / "all.bin");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 65536u);
    for (uint32_t h = 0; h < 65536; ++h) {
        float expected = static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(h)));
        float got = (*values)[h];
        // NaN payloads may differ between conversions, so only the sign is compared: bit 15 of the
        // half float against bit 31 of the float.
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << h;
            ASSERT_EQ(std::bit_cast<uint32_t>(got) >> 31, h >> 15) << h;
        } else {
            // Comparing bits rather than values tells -0 from +0, which compare equal as floats.
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << h;
        }
    }
    // Fixed expectations that do not rest on the compiler's own conversion: infinity, the smallest
    // subnormal and negative zero.
    EXPECT_EQ((*values)[0x7C00], INFINITY);
    EXPECT_EQ((*values)[0x0001], 0x1p-24f);
    EXPECT_TRUE(std::signbit((*values)[0x8000]) && (*values)[0x8000] == 0.0f);
}

TEST(ReadF16File, OddLengthsAcrossReadChunks) {
    testing::TempDir dir;
    // The length is 3145735 bytes, which is odd: 1572867 values and one byte that must be dropped.
    std::vector<uint8_t> bytes(3 * (1 << 20) + 7);
    // Value k has the bits 0x3C00 + k % 251, which is 1 + (k % 251) / 1024. As 251 is no factor of
    // a power of two, losing or repeating a block of such a size would shift the pattern and show
    // up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % 2 == 0) ? static_cast<uint8_t>(i / 2 % 251) : 0x3C;
    ASSERT_TRUE(write_file(dir / "t.bin", bytes));
    auto values = read_f16_file(dir / "t.bin");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), bytes.size() / 2);
    for (size_t i = 0; i < values->size(); ++i) {
        ASSERT_EQ((*values)[i], 1.0f + static_cast<float>(i % 251) / 1024.0f) << i;
    }
}

// Part files are looked up in the stand-in model set.
Engine engine_on(Precision precision, Device device) {
    // Members not named here keep their defaults, so no session is open yet. The tokenizer is
    // taken without a check because the fixture's text is known to parse.
    return Engine{.tokenizer = *Tokenizer::parse(minimal_tokenizer),
                  .model_dir = EDIT_TEST_MODEL_DIR,
                  .precision = precision,
                  .device = device};
}

TEST(OpenModelPart, FileNamesAndDevices) {
    const std::string dir = EDIT_TEST_MODEL_DIR;
    // Builds the chain of a part whose file is absent: the context gives the bare file name, the
    // cause the full path.
    auto missing = [&](const std::string& file) {
        return std::vector<std::string>{"load " + file, "File at `" + dir + "/" + file + "` does not exist"};
    };
    const std::vector<std::string> webgpu_refused = {"load vae_encoder.onnx", "built without the `webgpu` feature"};
    struct Case {
        Precision precision;
        Device device;
        const char* part;
        std::vector<std::string> chain;  // empty: opens
    };
    // Among the missing files, int4 and int8 appear as a suffix of the name. The part called
    // "nothing" reports the refused device rather than a missing file, because create_session adds
    // the provider before it looks for the model.
    const Case cases[] = {
        {Precision::int4, Device::cpu, "dit", missing("dit_int4.onnx")},
        {Precision::int8, Device::cpu, "lm", missing("lm_int8.onnx")},
        {Precision::fp16, Device::cpu, "lm", {}},
        {Precision::int8, Device::cpu, "vae_encoder", {}},
        {Precision::int4, Device::cpu, "vae_decoder", {}},
        {Precision::int8, Device::cpu, "vae_encoder2", missing("vae_encoder2_int8.onnx")},
        {Precision::fp16, Device::webgpu, "vae_decoder", {}},  // the decoder always runs on the CPU
        {Precision::fp16, Device::webgpu, "vae_encoder", webgpu_refused},
        {Precision::fp16, Device::webgpu, "nothing", {"load nothing.onnx", "built without the `webgpu` feature"}},
    };
    for (const Case& c : cases) {
        // The engine is a temporary that is gone after this statement, so the session checked
        // below must stand on its own.
        auto session = open_model_part(engine_on(c.precision, c.device), c.part);
        if (c.chain.empty()) {
            ASSERT_TRUE(session) << c.part << ": " << session.error().to_string();
            // Holds for the webgpu decoder case too, where the device asked for differs from the
            // one used.
            EXPECT_EQ(session->device(), Device::cpu);
        } else {
            ASSERT_FALSE(session) << c.part;
            EXPECT_EQ(session.error().chain(), c.chain);
        }
    }
}

TEST(OpenModelPart, MissingPartNamesTheFileInContextAndThePathInside) {
    testing::TempDir dir;
    Engine engine = engine_on(Precision::fp16, Device::cpu);
    // The same part and precision open from the usual model set in the test above, so the empty
    // folder alone causes this failure.
    engine.model_dir = dir.path();
    auto session = open_model_part(engine, "lm");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().chain(),
              (std::vector<std::string>{"load lm.onnx", "File at `" + (dir / "lm.onnx").string() + "` does not exist"}));
}

}  // namespace
}  // namespace cedar
