// The tiled upscaler against one untiled ONNX Runtime run of the same network on the same
// 1024 x 768 picture. Both start from RGBA bytes and end with x4 RGBA bytes; the tiled run
// also pays for the tile overlaps (about 1.30x the pixels).
//
// Threads: both sides run in sessions made the program's way, whose ONNX Runtime pool has
// one thread per core this process may use; the count is printed first. Run it pinned
// (taskset -c 0-3) to see a cpuset.
// upscale_1024x768/steady: tiled and untiled runs alternate in one process (which goes
//   first alternates too) after one unmeasured run of each; medians and their ratio.
// upscale_1024x768/first_run: each side's first run in a fresh process of its own (this
//   program started again with --first-run=tiled or --first-run=untiled) once its session
//   is ready (the tiled one also probed, as the program does); medians over a few
//   processes of each.
// `*_peak_MiB` is the run's own memory: how far the resident size rose above where it was
// when the run began (the kernel's high-water mark is reset just before the run). In the
// steady state it counts only what the heap could not reuse from the runs before; the
// first run shows all a run needs.
// Output check: every run of a side, first or steady, must give the same bytes (the
// fingerprints are printed, to compare builds), and the tiled picture's PSNR against the
// untiled one is reported (the tiles' seams are the only difference).
// Every process runs with the programs' own allocation policy; nothing is tuned here.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/tools/bench_picture.h"
#include "bench/tools/compare_pixels.h"
#include "bench/tools/peers.h"
#include "bench/tools_memory/memory_probe.h"
#include "engine/upscale/upscale.h"
#include "platform/allocation_policy.h"
#include "platform/usable_cores.h"

namespace cedar::bench {
namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr int kSteadyPairs = 15;
constexpr int kFirstRunProcesses = 3;
const std::filesystem::path kModels = UPSCALE_BENCH_MODEL_DIR;

const RgbaImage& picture() {
    static const RgbaImage image = photo_like(kWidth, kHeight);
    return image;
}

// ---- the two sides --------------------------------------------------------------------

// FNV-1a of the bytes: equal pictures, equal fingerprints.
uint64_t fingerprint(const RgbaImage& image) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : image.pixels) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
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

// One side, ready to run: its session is made (the tiled one probed, as the program does).
// A run answers its picture, empty when it failed.
using Side = std::function<RgbaImage()>;

std::optional<Side> tiled_side() {
    auto context = std::make_shared<ToolsContext>();
    context->models_dir = kModels;
    context->cpu_only = true;
    if (!ensure_upscaler(*context, UpscaleModel::fast)) return std::nullopt;
    return [context] {
        auto out = upscale_image(picture(), 4, UpscaleModel::fast, *context);
        return out ? std::move(*out) : RgbaImage{};
    };
}

std::optional<Side> untiled_side() {
    auto session = create_session(kModels / "realesr_general_x4v3.onnx", Device::cpu);
    if (!session) return std::nullopt;
    auto shared = std::make_shared<Session>(std::move(*session));
    return [shared] { return run_whole(*shared, picture()); };
}

// ---- measuring one run ------------------------------------------------------------------

struct RunFigures {
    double ms = 0.0;
    double peak_mib = 0.0;  // resident growth during the run
    uint64_t output = 0;    // fingerprint of the picture
};

// The run's figures; its picture goes to `out` when asked for.
std::optional<RunFigures> measure(const Side& side, RgbaImage* out = nullptr) {
    const MemoryProbe probe;  // the high-water mark restarts from the current size
    const auto start = std::chrono::steady_clock::now();
    RgbaImage picture = side();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const double peak = probe.finish().peak_rise_mib;
    if (picture.pixels.empty()) return std::nullopt;
    const RunFigures run{took.count(), peak, fingerprint(picture)};
    if (out != nullptr) *out = std::move(picture);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Series {
    std::vector<double> ms;
    std::vector<double> peak_mib;
    std::vector<uint64_t> outputs;
    void add(const RunFigures& run) {
        ms.push_back(run.ms);
        peak_mib.push_back(run.peak_mib);
        outputs.push_back(run.output);
    }
    // 1 when every run gave the bytes of the first.
    double same_outputs() const {
        return std::ranges::all_of(outputs, [&](uint64_t output) { return output == outputs.front(); }) ? 1.0 : 0.0;
    }
};

void set_counters(benchmark::State& state, const char* which, const Series& tiled, const Series& untiled) {
    state.counters["threads"] = usable_cores();
    state.counters["tiled_same"] = tiled.same_outputs();
    state.counters["untiled_same"] = untiled.same_outputs();
    std::printf("%s: tiled output %016llx, untiled output %016llx\n", which,
                static_cast<unsigned long long>(tiled.outputs.front()),
                static_cast<unsigned long long>(untiled.outputs.front()));
    const double tiled_ms = median(tiled.ms), untiled_ms = median(untiled.ms);
    state.counters["tiled_ms"] = tiled_ms;
    state.counters["untiled_ms"] = untiled_ms;
    state.counters["ratio"] = untiled_ms > 0.0 ? tiled_ms / untiled_ms : 0.0;
    state.counters["tiled_peak_MiB"] = median(tiled.peak_mib);
    state.counters["untiled_peak_MiB"] = median(untiled.peak_mib);
}

// ---- steady state: alternating runs in this process --------------------------------------

void steady(benchmark::State& state) {
    std::optional<Side> tiled = tiled_side(), untiled = untiled_side();
    if (!tiled || !untiled) return state.SkipWithError("no bench model");
    RgbaImage tiled_out, untiled_out;
    auto tiled_first = measure(*tiled, &tiled_out), untiled_first = measure(*untiled, &untiled_out);
    if (!tiled_first || !untiled_first) return state.SkipWithError("run failed");
    state.counters["tiled_psnr_dB"] = compare_pixels(tiled_out.pixels, untiled_out.pixels).psnr;
    Series tiled_runs, untiled_runs;
    for (auto _ : state) {
        const bool tiled_first = state.iterations() % 2 == 0;
        for (bool run_tiled : {tiled_first, !tiled_first}) {
            auto run = measure(run_tiled ? *tiled : *untiled);
            if (!run) return state.SkipWithError("run failed");
            (run_tiled ? tiled_runs : untiled_runs).add(*run);
        }
    }
    set_counters(state, "steady", tiled_runs, untiled_runs);
}

// ---- first runs: fresh processes ----------------------------------------------------------

constexpr std::string_view kFirstRunFlag = "--first-run=";

// In the child: make the side ready, time its one run, print "ms peak_mib".
int first_run_child(std::string_view which) {
    std::optional<Side> side = which == "tiled" ? tiled_side() : untiled_side();
    (void)picture();
    std::optional<RunFigures> run = side ? measure(*side) : std::nullopt;
    if (!run) return 1;
    std::printf("%.3f %.3f %llu\n", run->ms, run->peak_mib, static_cast<unsigned long long>(run->output));
    return 0;
}

std::optional<RunFigures> first_run_in_child(const std::string& which) {
    auto said = program_output({"/proc/self/exe", std::string(kFirstRunFlag) + which});
    if (!said) return std::nullopt;
    RunFigures run;
    unsigned long long output = 0;
    std::istringstream(*said) >> run.ms >> run.peak_mib >> output;
    run.output = output;
    return run;
}

void first_run(benchmark::State& state) {
    Series tiled_runs, untiled_runs;
    for (auto _ : state) {
        for (int i = 0; i < kFirstRunProcesses; ++i) {
            auto tiled = first_run_in_child("tiled"), untiled = first_run_in_child("untiled");
            if (!tiled || !untiled) return state.SkipWithError("a first-run process failed");
            tiled_runs.add(*tiled);
            untiled_runs.add(*untiled);
        }
    }
    set_counters(state, "first run", tiled_runs, untiled_runs);
}

BENCHMARK(steady)->Name("upscale_1024x768/steady")->Unit(benchmark::kMillisecond)->Iterations(kSteadyPairs);
BENCHMARK(first_run)->Name("upscale_1024x768/first_run")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    cedar::set_allocation_policy();  // the programs' own heap, in every process of this benchmark
    if (argc == 2 && std::string_view(argv[1]).starts_with(cedar::bench::kFirstRunFlag)) {
        return cedar::bench::first_run_child(std::string_view(argv[1]).substr(cedar::bench::kFirstRunFlag.size()));
    }
    std::printf("ONNX Runtime intra-op threads: %u (the cores this process may use), on both sides\n",
                cedar::usable_cores());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
