// Resampling and the JPEG and PNG codecs beside libvips, on the same pixels, with the
// same thread count and the programs' own allocation policy, in one run. Every side is
// done once before any timing. At the end the ratio ours / libvips of each pair is
// printed (below 1.0 means ours is faster).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "bench/image/vips_peer.h"
#include "bench/tools/bench_picture.h"
#include "bench/tools/median.h"
#include "engine/image/image.h"
#include "platform/allocation_policy.h"
#include "platform/files.h"

namespace cedar::bench {
namespace {

constexpr int kThreads = 4;

const RgbaImage& picture_24mp() {
    static const RgbaImage image = photo_like(6000, 4000);
    return image;
}

const RgbaImage& picture_48mp() {
    static const RgbaImage image = photo_like(8000, 6000);
    return image;
}

const RgbaImage& picture_1mp() {
    static const RgbaImage image = photo_like(1000, 1000);
    return image;
}

const RgbImage& photo_12mp() {
    static const RgbImage image = drop_alpha(photo_like(4000, 3000));
    return image;
}

// This run's own folder for the encoded files, removed at the end.
std::filesystem::path bench_dir() {
    return std::filesystem::temp_directory_path() / ("image_bench-" + std::to_string(::getpid()));
}

std::filesystem::path stored(const char* name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(bench_dir());
    const auto path = bench_dir() / name;
    if (!std::filesystem::exists(path)) (void)write_file(path, bytes);
    return path;
}

const std::filesystem::path& jpeg_file() {
    static const auto path = stored("photo.jpg", *encode_jpeg(photo_12mp(), 90));
    return path;
}

const std::filesystem::path& png_file() {
    static const auto path = stored("photo.png", *encode_png(photo_12mp()));
    return path;
}

// Each side's work done once; the benchmarks repeat it.
void lanczos_24_ours() { benchmark::DoNotOptimize(resize_image(picture_24mp(), 1600, 1067, ResizeFilter::Lanczos3)); }
// At this scale libvips's box pre-shrink does not start (it needs a factor of 2 x its gap
// of 2), so its default and its exact mode do the same work.
void lanczos_24_vips() { benchmark::DoNotOptimize(vips_resize_to(picture_24mp(), 1600, 1067, true, false)); }
void lanczos_48_ours() { benchmark::DoNotOptimize(resize_image(picture_48mp(), 1600, 1200, ResizeFilter::Lanczos3)); }
// Exact: the full Lanczos3 kernel over every input pixel, as ours. libvips's default
// would first shrink 2 x 2 by a box (8.14 takes ten times as long on that path).
void lanczos_48_vips() { benchmark::DoNotOptimize(vips_resize_to(picture_48mp(), 1600, 1200, true, true)); }
void cubic_ours() { benchmark::DoNotOptimize(resize_image(picture_1mp(), 2000, 2000, ResizeFilter::CatmullRom)); }
void cubic_vips() { benchmark::DoNotOptimize(vips_resize_to(picture_1mp(), 2000, 2000, false, false)); }
void jpeg_decode_ours() { benchmark::DoNotOptimize(load_image(jpeg_file(), false)); }
void jpeg_decode_vips() { benchmark::DoNotOptimize(vips_decode(jpeg_file())); }
void jpeg_encode_ours() { benchmark::DoNotOptimize(encode_jpeg(photo_12mp(), 90)); }
void jpeg_encode_vips() { benchmark::DoNotOptimize(vips_encode_jpeg(photo_12mp(), 90)); }
void png_decode_ours() { benchmark::DoNotOptimize(load_image(png_file(), false)); }
void png_decode_vips() { benchmark::DoNotOptimize(vips_decode(png_file())); }
void png_encode_ours() { benchmark::DoNotOptimize(encode_png(photo_12mp())); }
void png_encode_vips() { benchmark::DoNotOptimize(vips_encode_png(photo_12mp())); }

struct Pair {
    const char* name;
    void (*ours)();
    void (*peer)();
};

const Pair kPairs[] = {
    {"lanczos3_24mp_to_1600", lanczos_24_ours, lanczos_24_vips},
    {"lanczos3_48mp_to_1600", lanczos_48_ours, lanczos_48_vips},
    {"catmull_rom_1mp_x2", cubic_ours, cubic_vips},
    {"jpeg_decode_12mp", jpeg_decode_ours, jpeg_decode_vips},
    {"jpeg_encode_12mp_q90", jpeg_encode_ours, jpeg_encode_vips},
    {"png_decode_12mp", png_decode_ours, png_decode_vips},
    {"png_encode_12mp", png_encode_ours, png_encode_vips},
};

// Both sides of every pair once before any timing, so that neither pays the first touch
// of memory, files and tables the other then finds warm.
void warm_up() {
    for (const Pair& pair : kPairs) pair.ours(), pair.peer();
}

void register_side(const std::string& name, void (*work)()) {
    benchmark::RegisterBenchmark(name.c_str(), [work](benchmark::State& state) {
        for (auto _ : state) work();
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Keeps each run's time per iteration, by name, for the ratio table: the median of the
// repetitions (the reported median when only aggregates reach the reporter).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) iterations_[name].push_back(run.GetAdjustedRealTime());
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        std::printf("\nratio ours / libvips (%d threads each, medians of the repetitions):\n", kThreads);
        for (const Pair& pair : kPairs) {
            const auto ours = seconds(std::string(pair.name) + "/ours");
            const auto peer = seconds(std::string(pair.name) + "/libvips");
            if (ours && peer) std::printf("  %-30s %.2f\n", pair.name, *ours / *peer);
        }
    }

private:
    std::optional<double> seconds(const std::string& name) const {
        if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
        if (const auto found = iterations_.find(name); found != iterations_.end()) return median(found->second);
        return std::nullopt;
    }

    std::map<std::string, std::vector<double>> iterations_;
    std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    using namespace cedar::bench;
    cedar::set_allocation_policy();
    omp_set_num_threads(kThreads);
    if (!vips_start(kThreads)) return 1;
    for (const Pair& pair : kPairs) {
        register_side(std::string(pair.name) + "/ours", pair.ours);
        register_side(std::string(pair.name) + "/libvips", pair.peer);
    }
    benchmark::Initialize(&argc, argv);
    warm_up();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    std::filesystem::remove_all(bench_dir());
    return 0;
}
