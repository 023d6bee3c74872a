// Resampling and the JPEG and PNG codecs beside libvips, on the same pixels, with the
// same thread count, in one run. At the end the ratio ours / libvips of each pair is
// printed (below 1.0 means ours is faster).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "bench/image/vips_peer.h"
#include "bench/tools/bench_picture.h"
#include "engine/image/image.h"
#include "platform/files.h"

namespace cedar::bench {
namespace {

constexpr int kThreads = 4;

const RgbaImage& picture_24mp() {
    static const RgbaImage image = photo_like(6000, 4000);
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

void lanczos_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(resize_image(picture_24mp(), 1600, 1067, ResizeFilter::Lanczos3));
}
void lanczos_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_resize_to(picture_24mp(), 1600, 1067, true, false));
}
void lanczos_vips_exact(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_resize_to(picture_24mp(), 1600, 1067, true, true));
}
void cubic_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(resize_image(picture_1mp(), 2000, 2000, ResizeFilter::CatmullRom));
}
void cubic_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_resize_to(picture_1mp(), 2000, 2000, false, false));
}
void jpeg_decode_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load_image(jpeg_file(), false));
}
void jpeg_decode_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_decode(jpeg_file()));
}
void jpeg_encode_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encode_jpeg(photo_12mp(), 90));
}
void jpeg_encode_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_encode_jpeg(photo_12mp(), 90));
}
void png_decode_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load_image(png_file(), false));
}
void png_decode_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_decode(png_file()));
}
void png_encode_ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encode_png(photo_12mp()));
}
void png_encode_vips(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vips_encode_png(photo_12mp()));
}

struct Pair {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*peer)(benchmark::State&);
};

const Pair kPairs[] = {
    {"lanczos3_24mp_to_1600", lanczos_ours, lanczos_vips},
    {"lanczos3_24mp_to_1600_exact", lanczos_ours, lanczos_vips_exact},
    {"catmull_rom_1mp_x2", cubic_ours, cubic_vips},
    {"jpeg_decode_12mp", jpeg_decode_ours, jpeg_decode_vips},
    {"jpeg_encode_12mp_q90", jpeg_encode_ours, jpeg_encode_vips},
    {"png_decode_12mp", png_decode_ours, png_decode_vips},
    {"png_encode_12mp", png_encode_ours, png_encode_vips},
};

// Keeps each run's time per iteration, by name, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        std::printf("\nratio ours / libvips (%d threads each):\n", kThreads);
        for (const Pair& pair : kPairs) {
            const auto ours = seconds_.find(std::string(pair.name) + "/ours");
            const auto peer = seconds_.find(std::string(pair.name) + "/libvips");
            if (ours != seconds_.end() && peer != seconds_.end())
                std::printf("  %-30s %.2f\n", pair.name, ours->second / peer->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    using namespace cedar::bench;
    omp_set_num_threads(kThreads);
    if (!vips_start(kThreads)) return 1;
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string(pair.name) + "/ours").c_str(), pair.ours)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(pair.name) + "/libvips").c_str(), pair.peer)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    // Make the pictures and files before timing anything.
    picture_24mp(), picture_1mp(), jpeg_file(), png_file();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    std::filesystem::remove_all(bench_dir());
    return 0;
}
