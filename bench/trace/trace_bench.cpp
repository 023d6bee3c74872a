// Tracing speed on 2 threads: black and white against the potrace program on the same
// 2048 x 1536 drawing (both writing an SVG document), and colour at each detail level
// on a 2048 x 1536 photograph-like picture. Peak memory of each colour trace is
// measured first, each in a child process of its own, and the mean absolute error of
// each colour trace rendered back by rsvg-convert is reported with it.

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/image/image.h"
#include "engine/trace/trace.h"
#include "test_pictures.h"

namespace {

using namespace cedar;

constexpr uint32_t kWidth = 2048, kHeight = 1536;

const RgbaImage& drawing() {
    static const RgbaImage image = bench::line_drawing(kWidth, kHeight);
    return image;
}

const RgbaImage& photo() {
    static const RgbaImage image = bench::photo_like(kWidth, kHeight);
    return image;
}

TraceRequest request(TraceMode mode, TraceDetail detail) {
    return {.mode = mode, .detail = detail, .smooth = true, .max_colors = {}};
}

// The drawing as a plain bitmap file for potrace: 1 is black.
std::filesystem::path drawing_pbm() {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "cedar-trace-bench.pbm";
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << kWidth << " " << kHeight << "\n";
    const RgbaImage& image = drawing();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; x += 8) {
            uint8_t byte = 0;
            for (uint32_t b = 0; b < 8; ++b) {
                const uint8_t* p = &image.pixels[(size_t(y) * kWidth + x + b) * 4];
                if ((p[0] + p[1] + p[2]) / 3 < 128) byte |= uint8_t(0x80 >> b);
            }
            out.put(char(byte));
        }
    }
    return path;
}

void BM_BwOurs(benchmark::State& state) {
    std::filesystem::path out = std::filesystem::temp_directory_path() / "cedar-trace-bench-ours.svg";
    for (auto _ : state) {
        auto svg = trace_to_svg(drawing(), request(TraceMode::bw, TraceDetail::medium));
        std::ofstream(out, std::ios::binary) << *svg;
    }
}
BENCHMARK(BM_BwOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BwPotrace(benchmark::State& state) {
    std::filesystem::path in = drawing_pbm();
    std::filesystem::path out = std::filesystem::temp_directory_path() / "cedar-trace-bench-potrace.svg";
    std::string command = "potrace -s -o '" + out.string() + "' '" + in.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("potrace failed (is it installed?)");
    }
}
BENCHMARK(BM_BwPotrace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorPhoto(benchmark::State& state) {
    auto detail = static_cast<TraceDetail>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) bytes = trace_to_svg(photo(), request(TraceMode::color, detail))->size();
    state.counters["svg_MiB"] = double(bytes) / 1048576;
}
BENCHMARK(BM_ColorPhoto)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory of a child process that makes the photograph and then runs
// `work` on it, forked before this process starts any thread of its own.
template <class Work>
double child_peak_mib(Work work) {
    pid_t child = fork();
    if (child == 0) {
        omp_set_num_threads(2);
        _exit(work(photo()) ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The peak memory of one colour trace per detail level, beside that of the same
// process making the photograph and tracing nothing.
void report_peak_memory() {
    double before = child_peak_mib([](const RgbaImage&) { return true; });
    for (int detail = 0; detail < 3; ++detail) {
        double peak = child_peak_mib([&](const RgbaImage& picture) {
            return trace_to_svg(picture, request(TraceMode::color, static_cast<TraceDetail>(detail))).has_value();
        });
        std::printf("color detail %d: peak memory %.1f MiB, %.1f MiB without tracing (picture itself %.1f MiB)\n", detail,
                    peak, before, kWidth * kHeight * 4 / 1048576.0);
    }
}

// The colour trace of the photograph rendered back over white by rsvg-convert, and its
// mean absolute error per channel against the photograph.
void report_fidelity() {
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::filesystem::path svg = dir / "cedar-trace-bench-photo.svg", png = dir / "cedar-trace-bench-photo.png";
    std::string command = "rsvg-convert --background-color=white -o '" + png.string() + "' '" + svg.string() + "'";
    for (int detail = 0; detail < 3; ++detail) {
        auto text = trace_to_svg(photo(), request(TraceMode::color, static_cast<TraceDetail>(detail)));
        std::ofstream(svg, std::ios::binary) << *text;
        Result<RgbaImage> rendered = fail("rsvg-convert failed");
        if (std::system(command.c_str()) == 0) rendered = load_image(png, false);
        if (!rendered || rendered->pixels.size() != photo().pixels.size()) {
            std::printf("color detail %d: could not render the document back (is rsvg-convert installed?)\n", detail);
            continue;
        }
        uint64_t total = 0;
        for (size_t i = 0; i < photo().pixels.size(); ++i) {
            if (i % 4 != 3) total += uint64_t(std::abs(int(rendered->pixels[i]) - int(photo().pixels[i])));
        }
        std::printf("color detail %d: mean absolute error %.2f\n", detail, double(total) / (kWidth * kHeight * 3.0));
    }
}

}  // namespace

int main(int argc, char** argv) {
    report_peak_memory();
    report_fidelity();
    omp_set_num_threads(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
