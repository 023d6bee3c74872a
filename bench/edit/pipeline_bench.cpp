// The edit pipeline's own work around the model runs, at working sizes 1024 and 1536 on
// the stand-in model set (whose parts cost next to nothing): the whole run, and each
// stage of ours on its own. A stage's share is its time over the whole run's time; the
// peak memory is printed as a counter of the whole run.

#include <benchmark/benchmark.h>

#include "bench/edit/bench_support.h"
#include "engine/edit/edit.h"
#include "engine/edit/sizing.h"
#include "engine/edit/vision_input.h"
#include "engine/image/image.h"

namespace {

cedar::RgbImage photo() {
    static const cedar::RgbImage image = [] {
        cedar::RgbImage out{2000, 1500, std::vector<uint8_t>(2000 * 1500 * 3)};
        for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        return out;
    }();
    return image;
}

cedar::Engine& engine() {
    static cedar::Engine loaded = *cedar::load_engine(
        {.model_dir = EDIT_TEST_MODEL_DIR, .precision = cedar::Precision::fp16, .device = cedar::Device::cpu});
    return loaded;
}

cedar::Size size_for(const benchmark::State& state) {
    return *cedar::working_size(2000, 1500, static_cast<uint32_t>(state.range(0)));
}

void whole_run(benchmark::State& state) {
    for (auto _ : state) {
        auto result = cedar::run_edit_pipeline(engine(), photo(), "make the sky blue",
                                               static_cast<uint32_t>(state.range(0)), nullptr);
        if (!result) state.SkipWithError(result.error().to_string().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(cedar::bench::peak_rss_bytes()) / 1e6;
}

// Working-size resampling and the vision picture with its patch rows.
void preparation(benchmark::State& state) {
    const cedar::Size size = size_for(state);
    for (auto _ : state) {
        auto reference = cedar::resize_image(photo(), size.width, size.height, cedar::ResizeFilter::CatmullRom);
        auto vision = cedar::prepare_vision_input(photo(), 384);
        benchmark::DoNotOptimize(reference);
        benchmark::DoNotOptimize(vision);
    }
}

// The vision tables, the language model's tables for a 400-token prompt, the transformer's.
void rotary_tables(benchmark::State& state) {
    const cedar::Size size = size_for(state);
    const auto vision = *cedar::prepare_vision_input(photo(), 384);
    const cedar::LatentTokens grid{{}, size.height / 16u, size.width / 16u};
    for (auto _ : state) {
        benchmark::DoNotOptimize(cedar::vision_rope(vision, engine().vision_inv_freq));
        benchmark::DoNotOptimize(cedar::vision_pos_embeds(vision, engine().vision_pos_embed));
        benchmark::DoNotOptimize(cedar::lm_rope(400));
        benchmark::DoNotOptimize(cedar::dit_rope(cedar::concat_latent_tokens(grid, grid).grids));
    }
}

void noise(benchmark::State& state) {
    const cedar::Size size = size_for(state);
    for (auto _ : state) benchmark::DoNotOptimize(cedar::latent_noise(size.height, size.width));
}

// Joining target and reference tokens, once per run (the steps then update the target in place).
void token_packing(benchmark::State& state) {
    const cedar::Size size = size_for(state);
    const cedar::LatentTokens tokens = cedar::latent_noise(size.height, size.width);
    for (auto _ : state) benchmark::DoNotOptimize(cedar::concat_latent_tokens(tokens, tokens));
}

void decoding(benchmark::State& state) {
    const cedar::Size size = size_for(state);
    const cedar::LatentTokens tokens = cedar::latent_noise(size.height, size.width);
    auto decoder = *cedar::open_model_part(engine(), "vae_decoder");
    for (auto _ : state) benchmark::DoNotOptimize(cedar::decode_latents(decoder, tokens));
}

}  // namespace

BENCHMARK(whole_run)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);
BENCHMARK(preparation)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);
BENCHMARK(rotary_tables)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);
BENCHMARK(noise)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);
BENCHMARK(token_packing)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);
BENCHMARK(decoding)->Arg(1024)->Arg(1536)->Unit(benchmark::kMillisecond);
