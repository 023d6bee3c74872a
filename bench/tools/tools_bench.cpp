// The tools chain (trim -> resize fit 1600 -> brightness/contrast/saturation -> sharpen)
// and the shadow (blur 12) on a 12 MP picture, beside libvips and ImageMagick on the same
// picture in the same run, every side on 4 threads and with the programs' own allocation
// policy. The chain runs on pixels in memory and, as users run it, from a JPEG file to
// JPEG bytes. Compare the times of neighbouring rows; the peers' rows that only read and
// write the raw file show what the program start and file costs are. Before any timing
// the outputs of ours and libvips are compared, and each in-process chain runs once.
//
// libvips's two chain rows differ by its border search: vips_find_trim takes the median
// of every 3 x 3 neighbourhood of the whole picture before it looks for the border, which
// costs far more than the rest of the chain (the rows were 15 times apart). The row that
// searches is the like-for-like one (ours searches too); the other is libvips's floor.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/bench_picture.h"
#include "bench/tools/chain_ops.h"
#include "bench/tools/jpeg_chain.h"
#include "bench/tools/peers.h"
#include "engine/image/image.h"
#include "engine/tools/tools.h"
#include "platform/allocation_policy.h"
#include "platform/files.h"

#ifdef TOOLS_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace cedar::bench {
namespace {

constexpr int kThreads = 4;
constexpr int kQuality = 90;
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
        (void)write_file(d / "in.jpg", *encode_jpeg(drop_alpha(picture()), 92));
        return d;
    }();
    return dir;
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
void run_convert(benchmark::State& state, const std::vector<std::string>& operations, bool jpeg = false) {
    const std::filesystem::path dir = work_dir();
    std::vector<std::string> argv{"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "-depth", "8", "rgba:" + (dir / "in.rgba").string()};
    if (jpeg) argv = {"convert", (dir / "in.jpg").string()};
    argv.insert(argv.end(), operations.begin(), operations.end());
    argv.push_back(jpeg ? (dir / "out.jpg").string() : "rgba:" + (dir / "out.rgba").string());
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

const std::vector<std::string> kConvertChain{
    "-fuzz",     "4.7%",        "-trim",               "+repage", "-filter",  "Lanczos",  "-resize", "1600x1600",
    "-modulate", "100,110,100", "-brightness-contrast", "4x10",    "-unsharp", "1x1+0.5+0"};

void BM_chain_convert(benchmark::State& state) { run_convert(state, kConvertChain); }

// From the JPEG file to a JPEG file, a whole process: bench/tools/whole_process.sh sets
// a whole process of ours beside it.
void BM_jpeg_chain_convert(benchmark::State& state) {
    std::vector<std::string> operations = kConvertChain;
    operations.insert(operations.end(), {"-quality", std::to_string(kQuality)});
    run_convert(state, operations, true);
}

void BM_jpeg_chain_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ours_chain_jpeg(work_dir() / "in.jpg", kQuality));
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

void BM_jpeg_chain_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_chain_jpeg(work_dir() / "in.jpg", kQuality));
}
BENCHMARK(BM_jpeg_chain_vips)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_jpeg_chain_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_chain_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_step_ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_chain_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_jpeg_chain_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_read_write_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_shadow_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_shadow_convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The thread counts of all sides, set before anything runs: OpenMP's for ours, libvips's
// own, and ImageMagick's through its environment (the programs started inherit it). Our
// OpenMP waits as quillory's does (see main); ImageMagick's keeps its own default.
void set_threads() {
    omp_set_num_threads(kThreads);
    ::setenv("MAGICK_THREAD_LIMIT", std::to_string(kThreads).c_str(), 1);
    ::unsetenv("OMP_WAIT_POLICY");
#ifdef TOOLS_BENCH_HAVE_VIPS
    vips_concurrency_set(kThreads);
#endif
}

// The picture, its files and one run of each in-process JPEG chain before any timing; with
// libvips, the outputs of both sides compared.
void prepare() {
    const std::filesystem::path dir = work_dir();
    (void)ours_chain_jpeg(dir / "in.jpg", kQuality);
#ifdef TOOLS_BENCH_HAVE_VIPS
    (void)vips_chain_jpeg(dir / "in.jpg", kQuality);
    print_output_check(dir / "in.jpg", kQuality, dir);
#endif
}

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    cedar::bench::restart_with_quiet_openmp(argv);
    cedar::set_allocation_policy();
#ifdef TOOLS_BENCH_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0) return 1;
    vips_cache_set_max(0);  // every iteration does the work again
#endif
    cedar::bench::set_threads();
    benchmark::Initialize(&argc, argv);
    cedar::bench::prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
