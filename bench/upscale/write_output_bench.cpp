// The output writers on a 12 MP picture beside cjpeg, cwebp and ImageMagick's `convert`
// with the same settings, in one run. The peers are programs: their rows include starting
// and reading a binary PPM/PAM file, which the `*/read_only` row measures for ImageMagick.
// Ours include storing the file through a temporary file that is flushed to disk.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/tools/bench_picture.h"
#include "bench/tools/peers.h"
#include "engine/tools/write_output.h"

namespace cedar::bench {
namespace {

const RgbaImage& picture() {
    static const RgbaImage twelve_megapixels = photo_like(4000, 3000);
    return twelve_megapixels;
}

void write_netpbm(const RgbaImage& image, const std::filesystem::path& path, bool alpha) {
    std::ofstream out(path, std::ios::binary);
    if (alpha) {
        out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        out.write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
        return;
    }
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (size_t i = 0; i < image.pixels.size(); i += 4) out.write(reinterpret_cast<const char*>(&image.pixels[i]), 3);
}

const std::filesystem::path& dir() {
    static const std::filesystem::path d = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / "cedar_write_output_bench";
        std::filesystem::create_directories(path);
        write_netpbm(picture(), path / "in.ppm", false);
        write_netpbm(picture(), path / "in.pam", true);
        return path;
    }();
    return d;
}

void ours(benchmark::State& state, OutputFormat format, bool lossless, const char* file) {
    OutputSpec spec;
    spec.format = format;
    spec.quality = 90;
    spec.lossless = lossless;
    const std::filesystem::path dest = dir() / file;
    for (auto _ : state) {
        if (!write_output(picture(), spec, dest)) return state.SkipWithError("write failed");
    }
    state.counters["bytes"] = double(std::filesystem::file_size(dest));
}

void peer(benchmark::State& state, std::vector<std::string> argv, const char* output) {
    dir();
    for (auto _ : state) {
        if (!run_program(argv)) return state.SkipWithError(("failed: " + argv[0]).c_str());
    }
    if (output != nullptr) state.counters["bytes"] = double(std::filesystem::file_size(dir() / output));
}

std::string at(const char* name) { return (dir() / name).string(); }

void register_all() {
    auto add = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    };
    add("jpeg_q90/ours", [](benchmark::State& s) { ours(s, OutputFormat::jpeg, false, "ours.jpg"); });
    add("jpeg_q90/cjpeg", [](benchmark::State& s) {
        peer(s, {"cjpeg", "-quality", "90", "-sample", "1x1", "-outfile", at("cjpeg.jpg"), at("in.ppm")}, "cjpeg.jpg");
    });
    add("jpeg_q90/imagemagick", [](benchmark::State& s) {
        peer(s, {"convert", at("in.ppm"), "-quality", "90", "-sampling-factor", "1x1", at("magick.jpg")}, "magick.jpg");
    });
    add("webp_q90/ours", [](benchmark::State& s) { ours(s, OutputFormat::webp, false, "ours.webp"); });
    add("webp_q90/cwebp", [](benchmark::State& s) {
        peer(s, {"cwebp", "-quiet", "-q", "90", "-alpha_q", "100", at("in.pam"), "-o", at("cwebp.webp")}, "cwebp.webp");
    });
    add("webp_lossless/ours", [](benchmark::State& s) { ours(s, OutputFormat::webp, true, "ours-ll.webp"); });
    add("webp_lossless/cwebp", [](benchmark::State& s) {
        peer(s, {"cwebp", "-quiet", "-lossless", "-exact", at("in.pam"), "-o", at("cwebp-ll.webp")}, "cwebp-ll.webp");
    });
    add("png/ours", [](benchmark::State& s) { ours(s, OutputFormat::png, false, "ours.png"); });
    add("png/imagemagick", [](benchmark::State& s) {
        peer(s, {"convert", at("in.pam"), "-quality", "15", at("magick.png")}, "magick.png");
    });
    add("pam/imagemagick_read_only", [](benchmark::State& s) { peer(s, {"convert", at("in.pam"), "null:"}, nullptr); });
}

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    cedar::bench::register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
