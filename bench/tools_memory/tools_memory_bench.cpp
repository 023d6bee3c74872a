// The memory a tools run costs: the chain (trim -> resize fit 1600 -> colour and sharpen)
// on a 12 MP picture and the Lanczos3 resize of a 48 MP picture to 1600 px, with the
// fresh memory each run touches and how far it raises the resident size. The chain's
// first run in the process is reported apart from its steady state; libvips doing the
// same chain in the same process is the peer. Times are reported beside the memory so a
// saving in one never hides a loss in the other.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "bench/tools/bench_picture.h"
#include "bench/tools/chain_ops.h"
#include "bench/tools/peers.h"
#include "bench/tools_memory/memory_probe.h"
#include "engine/image/image.h"
#include "engine/tools/tools.h"
#include "platform/allocation_policy.h"

#ifdef TOOLS_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace cedar::bench {
namespace {

constexpr int kChainThreads = 4;

// The photo stand-ins, made once, before the first measured run.
struct Pictures {
    RgbaImage mp12 = photo_like(4000, 3000);
    RgbaImage mp48 = photo_like(8000, 6000);
};

const Pictures& pictures() {
    static const Pictures made;
    return made;
}

double mib(const RgbaImage& image) { return static_cast<double>(image.pixels.size()) / (1024.0 * 1024.0); }

// Totals over the timed runs, turned into counters at the end: fresh memory is averaged
// over the runs; the rise of the resident size is the worst run's, also as the input plus
// that rise over the input. Once the heap holds what a run needs, the rise is what a run
// adds to it.
struct MemoryTally {
    double fresh_mib = 0.0;
    double peak_rise_mib = 0.0;

    void add(const MemoryCost& cost) {
        fresh_mib += cost.fresh_mib;
        peak_rise_mib = std::max(peak_rise_mib, cost.peak_rise_mib);
    }

    void report(benchmark::State& state, double picture_mib) const {
        state.counters["fresh_MiB"] = benchmark::Counter(fresh_mib, benchmark::Counter::kAvgIterations);
        state.counters["peak_rise_MiB"] = peak_rise_mib;
        state.counters["peak_x_picture"] = (picture_mib + peak_rise_mib) / picture_mib;
    }
};

// `work` gets its own copy of the source, made outside the timing and the measure, as a
// decoder would hand it over.
template <class Work>
void measure(benchmark::State& state, const RgbaImage& source, Work work) {
    MemoryTally tally;
    for (auto _ : state) {
        state.PauseTiming();
        RgbaImage input = source;
        const MemoryProbe probe;
        state.ResumeTiming();
        work(std::move(input));
        state.PauseTiming();
        tally.add(probe.finish());
        state.ResumeTiming();
    }
    tally.report(state, mib(source));
}

void run_chain(benchmark::State& state) {
    omp_set_num_threads(kChainThreads);
    const std::vector<Op> ops = chain_ops();
    ToolsContext context;
    measure(state, pictures().mp12, [&](RgbaImage input) {
        ToolsRunResult result = apply_tool_ops(std::move(input), ops, context);
        if (!std::holds_alternative<RgbaImage>(result)) state.SkipWithError("the chain failed");
        benchmark::DoNotOptimize(result);
    });
}

// Registered first, so that its one run is the first the process makes.
void BM_chain_first_run(benchmark::State& state) { run_chain(state); }
BENCHMARK(BM_chain_first_run)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_chain_steady(benchmark::State& state) { run_chain(state); }
BENCHMARK(BM_chain_steady)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TOOLS_BENCH_HAVE_VIPS
void BM_chain_steady_vips(benchmark::State& state) {
    vips_concurrency_set(kChainThreads);
    measure(state, pictures().mp12, [](RgbaImage input) { benchmark::DoNotOptimize(vips_chain(input, false)); });
}
BENCHMARK(BM_chain_steady_vips)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// 8000 x 6000 to 1600 x 1200, at the thread count of the argument.
void BM_lanczos_48mp_to_1600(benchmark::State& state) {
    omp_set_num_threads(static_cast<int>(state.range(0)));
    measure(state, pictures().mp48, [&](RgbaImage input) {
        Result<RgbaImage> out = resize_image(input, 1600, 1200, ResizeFilter::Lanczos3);
        if (!out) state.SkipWithError("the resize failed");
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_lanczos_48mp_to_1600)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Removes `flag` from the arguments; true when it was there.
bool take_flag(int& argc, char** argv, std::string_view flag) {
    char** end = std::remove_if(argv + 1, argv + argc, [&](const char* arg) { return arg == flag; });
    const bool found = end != argv + argc;
    argc = static_cast<int>(end - argv);
    return found;
}

}  // namespace
}  // namespace cedar::bench

// `--glibc_default_heap` keeps glibc's own heap settings, to show what the programs'
// policy is worth; without it the heap is the programs' own.
int main(int argc, char** argv) {
    cedar::bench::restart_with_quiet_openmp(argv);
    if (!cedar::bench::take_flag(argc, argv, "--glibc_default_heap")) cedar::set_allocation_policy();
    benchmark::Initialize(&argc, argv);
#ifdef TOOLS_BENCH_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0) return 1;
#endif
    cedar::bench::pictures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
