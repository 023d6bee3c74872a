// The stand-in model set that the engine's tests (and later the programs' tests) run on:
// it loads, its parts carry the names and order the engine exchanges, and each part
// computes what the generator script promises.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/edit/edit.h"

namespace cedar {
namespace {

const std::filesystem::path models = EDIT_TEST_MODEL_DIR;

Engine load() {
    auto engine = load_engine({.model_dir = models, .precision = Precision::fp16, .device = Device::cpu});
    EXPECT_TRUE(engine) << engine.error().to_string();
    return std::move(*engine);
}

std::vector<std::string> names(const std::vector<TensorInfo>& infos) {
    std::vector<std::string> out;
    for (const auto& info : infos) {
        EXPECT_EQ(info.element_type, 1) << info.name;  // 32-bit float
        out.push_back(info.name);
    }
    return out;
}

std::vector<float> ramp(size_t n, float scale) {
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i % 97) * scale;
    return values;
}

TEST(StandInModels, LoadWithTheImagePadMarker) {
    Engine engine = load();
    EXPECT_EQ(engine.vision_pos_embed.size(), 48u * 48 * 1024);
    EXPECT_EQ(engine.vision_inv_freq.size(), 16u);
    EXPECT_EQ(engine.embed_tokens.size() % 2560, 0u);
    auto ids = build_prompt_ids(engine.tokenizer, "make the sky blue", 3);
    ASSERT_TRUE(ids);
    EXPECT_EQ(std::count(ids->begin(), ids->end(), 151655), 3);
    const size_t rows = engine.embed_tokens.size() / 2560;
    for (int64_t id : *ids) EXPECT_TRUE(id == 151655 || static_cast<size_t>(id) < rows) << id;
    EXPECT_GT(ids->size(), 64u);  // the language model's first 64 positions are dropped
}

TEST(StandInModels, PartsHaveTheEngineNamesInOrder) {
    Engine engine = load();
    struct Part {
        const char* name;
        std::vector<std::string> inputs, outputs;
    };
    const Part parts[] = {
        {"vision", {"pixel_values", "pos_embeds", "cos", "sin"}, {"image_embeds", "deepstack0", "deepstack1", "deepstack2"}},
        {"lm", {"inputs_embeds", "cos", "sin", "deepstack_full"}, {"hidden"}},
        {"vae_encoder", {"image"}, {"latent"}},
        {"dit", {"img", "txt", "timesteps", "rope_cos", "rope_sin"}, {"vel"}},
        {"vae_decoder", {"latent"}, {"image"}},
    };
    for (const Part& part : parts) {
        auto session = open_model_part(engine, part.name);
        ASSERT_TRUE(session) << session.error().to_string();
        EXPECT_EQ(names(session->inputs()), part.inputs) << part.name;
        EXPECT_EQ(names(session->outputs()), part.outputs) << part.name;
    }
}

TEST(StandInModels, VisionJoinsTheFirstPatchOfEachBlock) {
    auto session = open_model_part(load(), "vision");
    ASSERT_TRUE(session);
    const int64_t p = 8;
    auto pixels = ramp(p * 1536, 0.01f), positions = ramp(p * 1024, -0.02f), angles = ramp(p * 64, 0.0f);
    const InputTensor inputs[] = {{"pixel_values", {p, 1536}, pixels}, {"pos_embeds", {p, 1024}, positions},
                                  {"cos", {p, 64}, angles}, {"sin", {p, 64}, angles}};
    const std::string_view outputs[] = {"image_embeds", "deepstack0", "deepstack2"};
    auto out = run_session(*session, inputs, outputs);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ((*out)[0].shape(), (std::vector<int64_t>{2, 2560}));
    auto embeds = (*out)[0].values();
    EXPECT_EQ(embeds[2560 + 5], pixels[4 * 1536 + 5]);
    EXPECT_EQ(embeds[2560 + 1536 + 7], positions[4 * 1024 + 7]);
    EXPECT_EQ((*out)[1].values()[2560 + 5], 0.5f * pixels[4 * 1536 + 5]);
    EXPECT_EQ((*out)[2].values()[2560 + 5], 2.0f * pixels[4 * 1536 + 5]);
}

TEST(StandInModels, LanguageModelAddsTheFirstDeepStackLevel) {
    auto session = open_model_part(load(), "lm");
    ASSERT_TRUE(session);
    const int64_t n = 3;
    auto embeds = ramp(n * 2560, 0.5f), deepstack = ramp(3 * n * 2560, 0.25f), angles = ramp(n * 128, 0.0f);
    const InputTensor inputs[] = {{"inputs_embeds", {1, n, 2560}, embeds}, {"cos", {1, n, 128}, angles},
                                  {"sin", {1, n, 128}, angles}, {"deepstack_full", {3, 1, n, 2560}, deepstack}};
    const std::string_view outputs[] = {"hidden"};
    auto out = run_session(*session, inputs, outputs);
    ASSERT_TRUE(out) << out.error().to_string();
    auto hidden = (*out)[0].values();
    ASSERT_EQ(hidden.size(), embeds.size());
    for (size_t i = 0; i < hidden.size(); ++i) ASSERT_EQ(hidden[i], embeds[i] + deepstack[i]) << i;
}

TEST(StandInModels, EncoderPicksTopLeftSamplesAndTransformerPointsAtTheReference) {
    Engine engine = load();
    auto encoder = open_model_part(engine, "vae_encoder");
    auto dit = open_model_part(engine, "dit");
    ASSERT_TRUE(encoder && dit);
    auto image = ramp(3 * 32 * 16, 0.01f);
    const InputTensor encoder_inputs[] = {{"image", {1, 3, 32, 16}, image}};
    const std::string_view latent_name[] = {"latent"};
    auto latent = run_session(*encoder, encoder_inputs, latent_name);
    ASSERT_TRUE(latent) << latent.error().to_string();
    EXPECT_EQ((*latent)[0].shape(), (std::vector<int64_t>{1, 128, 2, 1}));
    EXPECT_EQ((*latent)[0].values()[4 * 2 + 1], image[1 * 512 + 16 * 16]);  // channel 4 -> green, block row 1

    auto img = ramp(2 * 2 * 128, 0.5f), txt = ramp(5 * 2560, 1.0f), rope = ramp(4 * 64, 1.0f);
    const float sigma = 0.75f;
    const InputTensor dit_inputs[] = {{"img", {1, 4, 128}, img}, {"txt", {1, 5, 2560}, txt},
                                      {"timesteps", {1}, std::span<const float>(&sigma, 1)},
                                      {"rope_cos", {4, 64}, rope}, {"rope_sin", {4, 64}, rope}};
    const std::string_view vel_name[] = {"vel"};
    auto vel = run_session(*dit, dit_inputs, vel_name);
    ASSERT_TRUE(vel) << vel.error().to_string();
    ASSERT_EQ((*vel)[0].values().size(), img.size());
    EXPECT_EQ((*vel)[0].values()[3], (img[3] - img[256 + 3]) / sigma);
}

}  // namespace
}  // namespace cedar
