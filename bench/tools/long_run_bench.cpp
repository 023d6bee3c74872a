// What a long-running program gets, beside libvips doing the same work in the same
// process: the first run in a fresh process and the steady state after many runs.
//   chain      a 12 MP JPEG file -> trim, fit into 1600 x 1600, adjust and sharpen -> JPEG
//              bytes at quality 90, 4 threads, libvips searching its own trim box (a 3 x 3
//              median of the whole picture first, far heavier than ours);
//   chain_box  the same with libvips given the box ours finds (the 40-pixel border,
//              checked), the like-for-like form;
//   lanczos    a 48 MP RGBA picture in memory -> Lanczos3 to 1600 x 1200, at 1, 2, 4 and
//              all threads (the cores this process may use), libvips in its exact mode
//              (the full kernel, as ours); the check gives our output's CRC-32, so that
//              builds can be compared byte for byte.
// First runs: one fresh process per run, the input read before the clock starts; the
// sides alternate which goes first from round to round. Steady state: one fresh process
// per side and work, two warm-up runs, then the timed runs; the sides alternate which goes
// first from work to work; medians. Memory: the chain's peak resident size after 1 and
// after 100 runs, each in a fresh process. Each side runs with its own program's heap:
// ours with the allocation policy quillory and quillbridge set first, libvips with
// glibc's defaults, as a program that uses it gets; nothing is tuned here.
//
//   long_run_bench [rounds=5] [steady_runs=20] [works=chain,chain_box,lanczos,memory]

#include <omp.h>
#include <sched.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/image/vips_peer.h"
#include "bench/tools/bench_picture.h"
#include "bench/tools/compare_pixels.h"
#include "bench/tools/median.h"
#include "bench/tools/jpeg_chain.h"
#include "bench/tools/peers.h"
#include "engine/image/image.h"
#include "platform/allocation_policy.h"
#include "platform/files.h"

namespace cedar::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChainThreads = 4;
constexpr int kQuality = 90;
constexpr uint32_t kBigWidth = 8000, kBigHeight = 6000;

const std::filesystem::path kWork = std::filesystem::temp_directory_path() / "cedar_long_run_bench";
const std::filesystem::path kJpeg = kWork / "photo-12mp.jpg";
const std::filesystem::path kRaw = kWork / "photo-48mp.rgba";

// The inputs, made once and kept between runs of the benchmark.
void make_inputs() {
    std::filesystem::create_directories(kWork);
    if (!std::filesystem::exists(kJpeg)) (void)write_file(kJpeg, *encode_jpeg(drop_alpha(photo_like(4000, 3000)), 92));
    std::error_code missing;
    if (std::filesystem::file_size(kRaw, missing) != size_t{kBigWidth} * kBigHeight * 4)  // absent or cut short
        (void)write_file(kRaw, photo_like(kBigWidth, kBigHeight).pixels);
}

RgbaImage big_picture() { return RgbaImage{kBigWidth, kBigHeight, read_file_bytes(kRaw).value()}; }

double millis(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The side's work, its input already in memory.
std::function<void()> side_work(const std::string& side, const std::string& work, const RgbaImage& big) {
    const bool ours = side == "ours";
    if (work != "lanczos") {
        if (ours) return [] { (void)ours_chain_jpeg(kJpeg, kQuality); };
        const bool known_trim = work == "chain_box";
        return [known_trim] { (void)vips_chain_jpeg(kJpeg, kQuality, known_trim); };
    }
    if (ours) return [&big] { (void)resize_image(big, 1600, 1200, ResizeFilter::Lanczos3).value(); };
    // Exact: the full kernel as ours. libvips's default would first shrink 2 x 2 by a box,
    // another filter, and 8.14 takes ten times as long on that path.
    return [&big] { (void)vips_resize_to(big, 1600, 1200, true, true); };
}

// --- the child processes: each prints its figures on standard output ---

void print_lanczos_check(const RgbaImage& big) {
    const RgbaImage ours = resize_image(big, 1600, 1200, ResizeFilter::Lanczos3).value();
    std::vector<uint8_t> peer;
    vips_resize_to(big, 1600, 1200, true, true, &peer);
    std::printf("check: ours CRC-32 %08lx; ours against libvips: ",
                crc32(0, ours.pixels.data(), static_cast<uInt>(ours.pixels.size())));
    if (peer.size() == ours.pixels.size())
        print_difference(compare_pixels(ours.pixels, peer));
    else
        std::printf("sizes differ");
    std::printf("\n");
}

int first_run(const std::string& side, const std::string& work) {
    const RgbaImage big = work == "lanczos" ? big_picture() : RgbaImage{};
    std::printf("%.2f\n", millis(side_work(side, work, big)));
    return 0;
}

int steady_state(const std::string& side, const std::string& work, int runs) {
    const RgbaImage big = work == "lanczos" ? big_picture() : RgbaImage{};
    const auto run = side_work(side, work, big);
    for (int i = 0; i < 2; ++i) millis(run);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(millis(run));
    std::printf("%.2f\n", median(times));
    return 0;
}

// Both sides' outputs of the work, compared: that they did the same work.
int output_check(const std::string& work) {
    if (work == "lanczos")
        print_lanczos_check(big_picture());
    else
        print_output_check(kJpeg, kQuality, kWork, work == "chain_box");
    return 0;
}

int memory(int runs) {
    for (int i = 0; i < runs; ++i) (void)ours_chain_jpeg(kJpeg, kQuality);
    std::printf("%.1f\n", self_peak_mib());
    return 0;
}

int child_work(int argc, char** argv) {
    const std::string mode = argv[2];
    const int threads = std::atoi(argv[3]);
    omp_set_num_threads(threads);
    if (!vips_start(threads)) return 1;
    if (mode == "first" && argc == 6) return first_run(argv[4], argv[5]);
    if (mode == "steady" && argc == 7) return steady_state(argv[4], argv[5], std::atoi(argv[6]));
    if (mode == "check" && argc == 5) return output_check(argv[4]);
    if (mode == "memory" && argc == 5) return memory(std::atoi(argv[4]));
    return 2;
}

// Our side's processes take the programs' allocation policy; libvips's and the output
// check's keep glibc's defaults.
bool runs_ours(int argc, char** argv) {
    const std::string mode = argv[2];
    return mode == "memory" || (argc > 4 && std::string(argv[4]) == "ours");
}

// On a thread of its own, as quillory's tools worker is: glibc serves the main thread's
// allocations from another heap than those of the threads it starts.
int run_child(int argc, char** argv) {
    if (runs_ours(argc, argv)) set_allocation_policy();
    int status = 1;
    std::thread([&] { status = child_work(argc, argv); }).join();
    return status;
}

// --- the parent: runs the children and prints the table ---

std::string child(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/proc/self/exe", "--child"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::optional<std::string> out = program_output(argv);
    if (!out) {
        std::fprintf(stderr, "a child failed: %s %s\n", args[0].c_str(), args.back().c_str());
        std::exit(1);
    }
    return *out;
}

void report(const char* what, double ours, double vips, double goal) {
    std::printf("%-34s ours %8.1f ms  libvips %8.1f ms  ratio %.2f  goal <= %.1f  %s\n", what, ours, vips, ours / vips,
                goal, ours / vips <= goal ? "met" : "NOT met");
}

// The cores this process may run on (a cpuset or taskset narrows them).
int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

double load_average() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

void first_runs(const std::string& work, int threads, int rounds, double goal) {
    std::vector<double> ours, vips;
    const std::string t = std::to_string(threads);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) ours.push_back(std::atof(child({"first", t, "ours", work}).c_str()));
        vips.push_back(std::atof(child({"first", t, "libvips", work}).c_str()));
        if (round % 2 == 1) ours.push_back(std::atof(child({"first", t, "ours", work}).c_str()));
    }
    report((work + " first run, " + t + " threads").c_str(), median(ours), median(vips), goal);
}

void steady_runs(const std::string& work, int threads, int runs, double goal, bool ours_first) {
    const std::string t = std::to_string(threads), n = std::to_string(runs);
    const auto side = [&](const char* name) { return std::atof(child({"steady", t, name, work, n}).c_str()); };
    double ours = 0, vips = 0;
    if (ours_first) ours = side("ours");
    vips = side("libvips");
    if (!ours_first) ours = side("ours");
    report((work + " steady, " + t + " threads").c_str(), ours, vips, goal);
    std::printf("  %s", child({"check", t, work}).c_str());
}

void memory_runs() {
    const double one = std::atof(child({"memory", "4", "1"}).c_str());
    const double hundred = std::atof(child({"memory", "4", "100"}).c_str());
    std::printf("chain peak resident, 4 threads: 1 run %.1f MiB, 100 runs %.1f MiB, ratio %.2f  goal <= 1.1  %s\n", one, hundred,
                hundred / one, hundred / one <= 1.1 ? "met" : "NOT met");
}

bool wanted(const std::string& works, const std::string& work) {
    return ("," + works + ",").find("," + work + ",") != std::string::npos;
}

int run_parent(int rounds, int steady, const std::string& works) {
    // Our OpenMP's idle threads sleep at once, as quillory's do. libvips starts OpenMP's
    // library in every process of this program before quillory's way of asking could, so
    // the children are asked through the environment they start with; libvips's own
    // threads are not OpenMP's. A setting of the user's own is kept.
    ::setenv("OMP_WAIT_POLICY", "passive", 0);
    make_inputs();
    const int cores = usable_cores();
    std::printf("first runs: median of %d fresh processes a side; steady: median of %d runs a side\n", rounds, steady);
    std::printf("cores usable: %d; load average at the start %.2f\n", cores, load_average());
    std::printf("chain: libvips searches its own trim box; chain_box: libvips is given the box ours finds\n");
    bool ours_first = true;  // in the steady state, flipped from work to work
    for (const char* chain : {"chain", "chain_box"}) {
        if (!wanted(works, chain)) continue;
        first_runs(chain, kChainThreads, rounds, 1.0);
        steady_runs(chain, kChainThreads, steady, 1.0, std::exchange(ours_first, !ours_first));
    }
    std::vector<int> thread_counts{1, 2, 4};
    if (std::ranges::find(thread_counts, cores) == thread_counts.end()) thread_counts.push_back(cores);
    for (int threads : thread_counts) {
        if (!wanted(works, "lanczos")) break;
        first_runs("lanczos", threads, rounds, 1.0);
        steady_runs("lanczos", threads, steady, 1.0, std::exchange(ours_first, !ours_first));
    }
    if (wanted(works, "memory")) memory_runs();
    std::printf("load average at the end %.2f\n", load_average());
    return 0;
}

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") return cedar::bench::run_child(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int steady = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    return cedar::bench::run_parent(rounds, steady, argc > 3 ? argv[3] : "chain,chain_box,lanczos,memory");
}
