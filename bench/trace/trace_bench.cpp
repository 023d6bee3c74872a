// Tracing measured like for like, on a 2048 x 1536 line drawing and a 2048 x 1536
// photograph-like picture:
// - black and white: our trace_file program against the potrace program, both whole
//   processes on the same BMP file with one thread, run in alternation; output check:
//   each side's document is the same in every run, and both rendered back by
//   rsvg-convert at the picture's size match the drawing's dark pixels but for edges;
// - colour at each detail level: one trace in this process on 1 thread against 2
//   threads, in alternation; output check: both give the same document;
// - colour peak memory at each detail level, each trace in a child process of its own,
//   against the picture's own bytes;
// - the mean absolute error of each colour trace rendered back by rsvg-convert.
// Times are given for the first run of each side and as the median of the runs after it
// (steady), over the rounds of the first argument (7 when not given; three times as
// many for black and white).

#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/tools/median.h"
#include "bench/tools/peers.h"
#include "engine/image/image.h"
#include "engine/trace/trace.h"
#include "platform/allocation_policy.h"
#include "test_pictures.h"

namespace {

using namespace cedar;
using bench::median;
using bench::run_program;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 2048, kHeight = 1536;
constexpr double kPictureMiB = kWidth * kHeight * 4 / 1048576.0;
constexpr const char* kDetailNames[] = {"low", "medium", "high"};

const RgbaImage& drawing() {
    static const RgbaImage image = bench::line_drawing(kWidth, kHeight);
    return image;
}

const RgbaImage& photo() {
    static const RgbaImage image = bench::photo_like(kWidth, kHeight);
    return image;
}

std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

TraceRequest color_request(int detail) {
    return {.mode = TraceMode::color, .detail = static_cast<TraceDetail>(detail), .smooth = true, .max_colors = {}};
}

double milliseconds_of(const std::function<bool()>& work) {
    auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "a timed run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One side's times: its first run, and the median of the runs after it.
struct Times {
    double first = 0;
    double steady = 0;
};

Times first_and_steady(const std::vector<double>& times) {
    return {times.front(), times.size() > 1 ? median({times.begin() + 1, times.end()}) : times.front()};
}

// Times two pieces of work in alternation, so that both meet the same machine load,
// each going first in every other round.
std::pair<Times, Times> alternating_times(int rounds, const std::function<bool()>& a, const std::function<bool()>& b) {
    std::vector<double> times_a, times_b;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) times_a.push_back(milliseconds_of(a));
        times_b.push_back(milliseconds_of(b));
        if (round % 2 == 1) times_a.push_back(milliseconds_of(a));
    }
    return {first_and_steady(times_a), first_and_steady(times_b)};
}

void print_pair(const char* what, const char* name_a, const char* name_b, const Times& a, const Times& b) {
    std::printf("%s: first %s %.1f ms, %s %.1f ms, ratio %.2f; steady %s %.1f ms, %s %.1f ms, ratio %.2f\n", what,
                name_a, a.first, name_b, b.first, a.first / b.first, name_a, a.steady, name_b, b.steady,
                a.steady / b.steady);
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program that writes `out`, and notes whether the file differs from the one its
// first run wrote.
std::function<bool()> run_checked(std::vector<std::string> argv, const std::string& out, std::string& first_text,
                                  bool& all_same) {
    return [argv = std::move(argv), &out, &first_text, &all_same] {
        if (!run_program(argv)) return false;
        std::string text = file_text(out);
        if (first_text.empty()) first_text = text;
        all_same = all_same && text == first_text;
        return true;
    };
}

// The share of pixels whose darkness (the tracer's own test: the mean of R, G and B
// below 128) differs between the drawing and the document rendered over white at the
// drawing's size; negative when it could not be rendered.
double dark_mismatch(const std::string& svg) {
    std::string png = temp_file("cedar-trace-bench-bw.png");
    if (!run_program({"rsvg-convert", "--background-color=white", "-w", std::to_string(kWidth), "-h",
                      std::to_string(kHeight), "-o", png, svg})) {
        return -1;
    }
    auto rendered = load_image(png, false);
    if (!rendered || rendered->pixels.size() != drawing().pixels.size()) return -1;
    auto dark = [](const uint8_t* p) { return (int(p[0]) + p[1] + p[2]) / 3 < 128; };
    size_t differ = 0;
    for (size_t i = 0; i < drawing().pixels.size(); i += 4) differ += dark(&rendered->pixels[i]) != dark(&drawing().pixels[i]);
    return double(differ) / double(size_t{kWidth} * kHeight);
}

void report_black_and_white(int rounds) {
    std::filesystem::path in = temp_file("cedar-trace-bench-drawing.bmp");
    if (auto saved = save_image_by_extension(in, drop_alpha(drawing())); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().to_string().c_str());
        std::exit(1);
    }
    std::string ours_out = temp_file("cedar-trace-bench-ours.svg");
    std::string potrace_out = temp_file("cedar-trace-bench-potrace.svg");
    std::string ours_text, potrace_text;
    bool ours_same = true, potrace_same = true;
    // A run takes a fraction of a colour trace's time: three times the rounds.
    auto [ours, potrace] = alternating_times(
        3 * rounds, run_checked({TRACE_FILE_PROGRAM, "bw", "medium", "1", in, ours_out}, ours_out, ours_text, ours_same),
        run_checked({"potrace", "-s", "-o", potrace_out, in}, potrace_out, potrace_text, potrace_same));
    print_pair("bw, whole processes, 1 thread each", "ours", "potrace", ours, potrace);
    std::printf("bw output check: ours the same document every run: %s, potrace: %s; dark pixels off after "
                "rendering: ours %.2f%%, potrace %.2f%%\n",
                ours_same ? "yes" : "NO", potrace_same ? "yes" : "NO", 100 * dark_mismatch(ours_out),
                100 * dark_mismatch(potrace_out));
}

void report_color_threads(int rounds) {
    for (int detail = 0; detail < 3; ++detail) {
        std::string documents[2];
        bool same = true;
        auto trace_on = [&](int threads) {
            return [threads, detail, &documents, &same] {
                omp_set_num_threads(threads);
                auto svg = trace_to_svg(photo(), color_request(detail));
                if (!svg) return false;
                std::string& first = documents[threads - 1];
                if (first.empty()) first = *svg;
                same = same && *svg == first;
                return true;
            };
        };
        auto [one, two] = alternating_times(rounds, trace_on(1), trace_on(2));
        std::string what = std::string("color ") + kDetailNames[detail];
        print_pair(what.c_str(), "2 threads", "1 thread", two, one);
        std::printf("%s output check: the same document on 1 and 2 threads in every run: %s\n", what.c_str(),
                    same && documents[0] == documents[1] ? "yes" : "NO");
    }
}

// Peak resident memory of a child process that makes the photograph and then runs
// `work` on it on 2 threads, forked before this process starts any thread of its own.
double child_peak_mib(const std::function<bool(const RgbaImage&)>& work) {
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

void report_peak_memory() {
    double before = child_peak_mib([](const RgbaImage&) { return true; });
    std::printf("picture %.1f MiB; a process making it and tracing nothing peaks at %.1f MiB\n", kPictureMiB, before);
    for (int detail = 0; detail < 3; ++detail) {
        double peak = child_peak_mib(
            [&](const RgbaImage& picture) { return trace_to_svg(picture, color_request(detail)).has_value(); });
        std::printf("color %s, 2 threads: peak memory %.1f MiB, %.2fx the picture\n", kDetailNames[detail], peak,
                    peak / kPictureMiB);
    }
}

// The colour trace of the photograph rendered back over white by rsvg-convert, and its
// mean absolute error per channel against the photograph.
void report_fidelity() {
    std::string svg = temp_file("cedar-trace-bench-photo.svg"), png = temp_file("cedar-trace-bench-photo.png");
    for (int detail = 0; detail < 3; ++detail) {
        auto text = trace_to_svg(photo(), color_request(detail));
        std::ofstream(svg, std::ios::binary) << *text;
        Result<RgbaImage> rendered = fail("rsvg-convert failed");
        if (run_program({"rsvg-convert", "--background-color=white", "-o", png, svg})) {
            rendered = load_image(png, false);
        }
        if (!rendered || rendered->pixels.size() != photo().pixels.size()) {
            std::printf("color %s: could not render the document back (is rsvg-convert installed?)\n",
                        kDetailNames[detail]);
            continue;
        }
        uint64_t total = 0;
        for (size_t i = 0; i < photo().pixels.size(); ++i) {
            if (i % 4 != 3) total += uint64_t(std::abs(int(rendered->pixels[i]) - int(photo().pixels[i])));
        }
        std::printf("color %s: mean absolute error %.2f\n", kDetailNames[detail],
                    double(total) / (kWidth * kHeight * 3.0));
    }
}

}  // namespace

int main(int argc, char** argv) {
    cedar::set_allocation_policy();  // the heap the programs run with
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    report_peak_memory();
    report_black_and_white(rounds);
    report_fidelity();
    report_color_threads(rounds);
    return 0;
}
