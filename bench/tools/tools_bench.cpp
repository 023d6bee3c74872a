// The tools chain (trim -> resize fit 1600 -> brightness/contrast/saturation -> sharpen)
// and the shadow (blur 12) on a 12 MP picture, beside libvips and ImageMagick on the same
// picture in the same run. Compare the times of neighbouring rows; the peers' rows that
// only read and write the raw file show what the program start and file costs are.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/bench_picture.h"
#include "bench/tools/peers.h"
#include "engine/tools/tools.h"
#include "platform/files.h"

#ifdef TOOLS_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace cedar::bench {
namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

const RgbaImage& picture() {
    static const RgbaImage image = photo_like(kWidth, kHeight);
    return image;
}

// Holds the picture as raw RGBA bytes, the input the command-line peer reads.
std::filesystem::path work_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() / "cedar_tools_bench";
        std::filesystem::create_directories(d);
        (void)write_file(d / "in.rgba", picture().pixels);
        return d;
    }();
    return dir;
}

std::vector<Op> chain_ops() {
    Resize resize;
    resize.width = 1600;
    resize.height = 1600;
    Adjust adjust;
    adjust.brightness = 4;  // 4 x 2.55 = 10.2
    adjust.contrast = 10;
    adjust.saturation = 10;
    adjust.sharpen = 50;
    return {Trim{}, resize, adjust};
}

void run_ours(benchmark::State& state, const std::vector<Op>& ops) {
    ToolsContext context;
    for (auto _ : state) {
        state.PauseTiming();
        RgbaImage input = picture();
        state.ResumeTiming();
        ToolsRunResult result = apply_tool_ops(std::move(input), ops, context);
        benchmark::DoNotOptimize(result);
    }
    state.counters["peak_MiB"] = self_peak_mib();
}

// Child peak memory is not reported: a spawned child starts inside this process's
// memory, so its peak would count ours.
void run_convert(benchmark::State& state, const std::vector<std::string>& operations) {
    const std::filesystem::path dir = work_dir();
    std::vector<std::string> argv{"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "-depth", "8", "rgba:" + (dir / "in.rgba").string()};
    argv.insert(argv.end(), operations.begin(), operations.end());
    argv.push_back("rgba:" + (dir / "out.rgba").string());
    for (auto _ : state) {
        if (!run_program(argv)) state.SkipWithError("convert failed");
    }
}

void BM_chain_ours(benchmark::State& state) { run_ours(state, chain_ops()); }

// The chain's steps one by one, to see where its time goes.
void BM_step_ours(benchmark::State& state) {
    const std::vector<Op> chain = chain_ops();
    run_ours(state, {chain[static_cast<size_t>(state.range(0))]});
}

void BM_chain_convert(benchmark::State& state) {
    run_convert(state, {"-fuzz", "4.7%", "-trim", "+repage", "-filter", "Lanczos", "-resize", "1600x1600",
                        "-modulate", "100,110,100", "-brightness-contrast", "4x10", "-unsharp", "1x1+0.5+0"});
}

void BM_read_write_convert(benchmark::State& state) { run_convert(state, {}); }

void BM_shadow_ours(benchmark::State& state) { run_ours(state, {Shadow{}}); }

void BM_shadow_convert(benchmark::State& state) {
    run_convert(state, {"(", "+clone", "-background", "black", "-shadow", "50x12+8+8", ")", "+swap", "-background",
                        "none", "-layers", "merge", "+repage"});
}

#ifdef TOOLS_BENCH_HAVE_VIPS
void BM_chain_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_chain(picture(), false));
}
BENCHMARK(BM_chain_vips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without vips's own border search (a median filter over the whole picture).
void BM_chain_vips_known_trim(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_chain(picture(), true));
}
BENCHMARK(BM_chain_vips_known_trim)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_chain_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_step_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_chain_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_read_write_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_shadow_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_shadow_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
#ifdef TOOLS_BENCH_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    cedar::bench::work_dir();  // the picture and its raw file, made before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
