// Resampling and the JPEG and PNG codecs beside libvips, on the same pixels, with the
// same thread count and the programs' own allocation policy, in one run. Before any timing
// each pair's first run is timed, the sides alternating which goes first from pair to
// pair, and the outputs of both sides are compared. At the end the ratio ours / libvips of
// each pair is printed, first run and steady state (below 1.0 means ours is faster).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "bench/image/vips_peer.h"
#include "bench/tools/bench_picture.h"
#include "bench/tools/compare_pixels.h"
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

// What each side's output says, as pixels that can be set side by side.
std::vector<uint8_t> lanczos_24_pixels(bool ours) {
    if (ours) return resize_image(picture_24mp(), 1600, 1067, ResizeFilter::Lanczos3).value().pixels;
    std::vector<uint8_t> pixels;
    vips_resize_to(picture_24mp(), 1600, 1067, true, false, &pixels);
    return pixels;
}
std::vector<uint8_t> lanczos_48_pixels(bool ours) {
    if (ours) return resize_image(picture_48mp(), 1600, 1200, ResizeFilter::Lanczos3).value().pixels;
    std::vector<uint8_t> pixels;
    vips_resize_to(picture_48mp(), 1600, 1200, true, true, &pixels);
    return pixels;
}
std::vector<uint8_t> cubic_pixels(bool ours) {
    if (ours) return resize_image(picture_1mp(), 2000, 2000, ResizeFilter::CatmullRom).value().pixels;
    std::vector<uint8_t> pixels;
    vips_resize_to(picture_1mp(), 2000, 2000, false, false, &pixels);
    return pixels;
}
std::vector<uint8_t> decoded(const std::filesystem::path& file, bool ours) {
    if (ours) return load_image(file, false).value().pixels;
    std::vector<uint8_t> pixels;
    vips_decode(file, &pixels);
    return pixels;
}
std::vector<uint8_t> jpeg_decode_pixels(bool ours) { return decoded(jpeg_file(), ours); }
std::vector<uint8_t> png_decode_pixels(bool ours) { return decoded(png_file(), ours); }
// An encoder's output decoded again by our loader, so both sides are read the same way.
std::vector<uint8_t> reread(const char* name, const std::vector<uint8_t>& bytes) {
    return load_image(stored(name, bytes), false).value().pixels;
}
std::vector<uint8_t> jpeg_encode_pixels(bool ours) {
    return ours ? reread("ours.jpg", *encode_jpeg(photo_12mp(), 90))
                : reread("vips.jpg", vips_encode_jpeg(photo_12mp(), 90));
}
std::vector<uint8_t> png_encode_pixels(bool ours) {
    return ours ? reread("ours.png", *encode_png(photo_12mp())) : reread("vips.png", vips_encode_png(photo_12mp()));
}

struct Pair {
    const char* name;
    void (*ours)();
    void (*peer)();
    std::vector<uint8_t> (*pixels)(bool ours);
};

const Pair kPairs[] = {
    {"lanczos3_24mp_to_1600", lanczos_24_ours, lanczos_24_vips, lanczos_24_pixels},
    {"lanczos3_48mp_to_1600", lanczos_48_ours, lanczos_48_vips, lanczos_48_pixels},
    {"catmull_rom_1mp_x2", cubic_ours, cubic_vips, cubic_pixels},
    {"jpeg_decode_12mp", jpeg_decode_ours, jpeg_decode_vips, jpeg_decode_pixels},
    {"jpeg_encode_12mp_q90", jpeg_encode_ours, jpeg_encode_vips, jpeg_encode_pixels},
    {"png_decode_12mp", png_decode_ours, png_decode_vips, png_decode_pixels},
    {"png_encode_12mp", png_encode_ours, png_encode_vips, png_encode_pixels},
};

double millis(void (*work)()) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each pair's first run in this process, the sides alternating which goes first from pair
// to pair; the ratio ours / libvips of each.
std::map<std::string, double> first_runs() {
    std::map<std::string, double> ratios;
    bool ours_first = true;
    for (const Pair& pair : kPairs) {
        double ours = 0, peer = 0;
        if (ours_first) ours = millis(pair.ours);
        peer = millis(pair.peer);
        if (!ours_first) ours = millis(pair.ours);
        ratios[pair.name] = ours / peer;
        ours_first = !ours_first;
    }
    return ratios;
}

// Both sides' outputs of every pair set side by side: the codecs and the exact resize
// should agree closely, libvips's default resize less so.
void print_output_checks() {
    std::printf("output check, ours against libvips:\n");
    for (const Pair& pair : kPairs) {
        const std::vector<uint8_t> ours = pair.pixels(true), peer = pair.pixels(false);
        std::printf("  %-30s ", pair.name);
        if (ours.size() == peer.size())
            print_difference(compare_pixels(ours, peer));
        else
            std::printf("sizes differ");
        std::printf("\n");
    }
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
    void print_ratios(const std::map<std::string, double>& first) const {
        std::printf("\nratio ours / libvips, %d threads each: first run, and steady (medians of the repetitions):\n",
                    kThreads);
        for (const Pair& pair : kPairs) {
            const auto ours = seconds(std::string(pair.name) + "/ours");
            const auto peer = seconds(std::string(pair.name) + "/libvips");
            std::printf("  %-30s first %.2f", pair.name, first.at(pair.name));
            if (ours && peer) std::printf("  steady %.2f", *ours / *peer);
            std::printf("\n");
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
    // The pictures and the encoded files are made before any clock starts.
    (void)picture_1mp(), (void)picture_24mp(), (void)picture_48mp(), (void)jpeg_file(), (void)png_file();
    const std::map<std::string, double> first = first_runs();
    print_output_checks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(first);
    std::filesystem::remove_all(bench_dir());
    return 0;
}
