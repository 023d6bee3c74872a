// The tiled upscaler against one untiled ONNX Runtime run of the same network on the same
// 1024 x 768 picture, in one run. Both start from RGBA bytes and end with x4 bytes; the
// tiled run also pays for the tile overlaps (about 1.31x the pixels). `peak_MiB` is the
// process's peak resident size: run one benchmark per process (--benchmark_filter) to
// read each one's own peak.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "bench/tools/bench_picture.h"
#include "bench/tools/peers.h"
#include "engine/upscale/upscale.h"

namespace cedar::bench {
namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
const std::filesystem::path kModels = UPSCALE_BENCH_MODEL_DIR;

const RgbaImage& picture() {
    static const RgbaImage image = photo_like(kWidth, kHeight);
    return image;
}

void tiled(benchmark::State& state) {
    ToolsContext context;
    context.models_dir = kModels;
    context.cpu_only = true;
    if (!ensure_upscaler(context, UpscaleModel::fast)) return state.SkipWithError("no bench model");
    for (auto _ : state) {
        auto out = upscale_image(picture(), 4, UpscaleModel::fast, context);
        if (!out) return state.SkipWithError(tools_error_text(out.error()).c_str());
        benchmark::DoNotOptimize(out->pixels.data());
    }
    state.counters["peak_MiB"] = self_peak_mib();
}

RgbaImage run_whole(Session& session, const RgbaImage& image) {
    const size_t plane = size_t{image.width} * image.height;
    std::vector<float> input(3 * plane);
    for (size_t p = 0; p < plane; ++p) {
        for (size_t k = 0; k < 3; ++k) input[k * plane + p] = image.pixels[p * 4 + k] / 255.0f;
    }
    const std::array<InputTensor, 1> inputs{InputTensor{"input", {1, 3, image.height, image.width}, input}};
    const std::array<std::string_view, 1> names{"output"};
    auto outputs = run_session(session, inputs, names);
    if (!outputs) return {};
    std::span<const float> values = outputs->front().values();
    RgbaImage out{image.width * 4, image.height * 4, std::vector<uint8_t>(plane * 16 * 4, 255)};
    for (size_t p = 0; p < plane * 16; ++p) {
        for (size_t k = 0; k < 3; ++k) {
            const float v = std::clamp(values[k * plane * 16 + p], 0.0f, 1.0f);
            out.pixels[p * 4 + k] = static_cast<uint8_t>(std::round(v * 255.0f));
        }
    }
    return out;
}

void untiled(benchmark::State& state) {
    auto session = create_session(kModels / "realesr_general_x4v3.onnx", Device::cpu);
    if (!session) return state.SkipWithError(session.error().to_string().c_str());
    for (auto _ : state) {
        RgbaImage out = run_whole(*session, picture());
        if (out.pixels.empty()) return state.SkipWithError("run failed");
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["peak_MiB"] = self_peak_mib();
}

BENCHMARK(tiled)->Name("upscale_1024x768/tiled")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(untiled)->Name("upscale_1024x768/untiled_onnxruntime")->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace cedar::bench

BENCHMARK_MAIN();
