// quillory's tools run beside the tools library called directly: the same 12 MP JPEGs, the
// same operations and the same output, rounds alternating between the two sides. Each
// side runs in a fresh process of its own; the parent takes its time from the child and
// its peak resident memory from wait4. Runs of one and two pictures against runs of all
// of them show whether the peak grows with the number of files. Both sides run with the
// programs' own allocation policy. Last, one quillory process runs the list again and
// again and then sits idle, to show what its resident size does over an idle spell and
// what a run costs right after another (steady) and after the idle spell.
//
//   desktop_tools_bench [files=20] [rounds=5]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/desktop_tools/bench_sides.h"
#include "bench/tools/bench_picture.h"
#include "bench/tools/median.h"
#include "bench/tools_memory/memory_probe.h"
#include "desktop/idle_heap.h"
#include "engine/image/image.h"
#include "platform/allocation_policy.h"
#include "platform/files.h"
#include "platform/quiet_openmp.h"

extern char** environ;

namespace cedar::bench {
namespace {

struct Measure {
    double millis = 0;
    double peak_mib = 0;
    std::string said;  // the child's whole answer
};

const std::filesystem::path kWork = std::filesystem::temp_directory_path() / "cedar_desktop_tools_bench";

// The same photo-like 4000 x 3000 JPEG under `count` names; kept between runs.
std::vector<std::string> make_inputs(size_t count) {
    const std::filesystem::path folder = kWork / "in";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> jpeg;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < count; ++i) {
        const std::filesystem::path path = folder / ("photo-" + std::to_string(i + 1) + ".jpg");
        if (!std::filesystem::exists(path)) {
            if (jpeg.empty()) jpeg = encode_jpeg(drop_alpha(photo_like(4000, 3000)), 92).value();
            (void)write_file(path, jpeg);
        }
        inputs.push_back(path.string());
    }
    return inputs;
}

// quillory's folders in the work folder, analytics opted out, no model sets, CPU only.
void prepare_home() {
    const std::filesystem::path roaming = kWork / "config" / "com.cedarlume.edit";
    std::filesystem::create_directories(roaming);
    (void)write_file(roaming / "no_analytics.txt", std::string_view("1"));
    ::setenv("XDG_CONFIG_HOME", (kWork / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (kWork / "data").c_str(), 1);
    ::setenv("CEDARLUME_API_BASE", "http://127.0.0.1:9", 1);
    ::setenv("EDIT_CPU", "1", 1);
    ::unsetenv("EDIT_MODEL_DIR");
    ::unsetenv("EDIT_TOOLS_MODEL_DIR");
}

// Runs this program as `--side {side} {out_dir} {inputs…}`; its standard output is the time.
Measure run_side(const std::string& side, const std::vector<std::string>& inputs, const std::filesystem::path& out) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    std::vector<std::string> args{"/proc/self/exe", "--side", side, out.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the %s side failed\n", side.c_str());
        std::exit(1);
    }
    std::filesystem::remove_all(out);
    return {std::strtod(said.c_str(), nullptr), usage.ru_maxrss / 1024.0, said};
}

// Resident sizes (MiB) and run times (ms) of one quillory process over runs and an idle spell.
struct IdleSpell {
    double rss_ready = 0, rss_after_runs = 0, rss_idle = 0;
    double first_ms = 0, steady_ms = 0, after_idle_ms = 0;
};

IdleSpell idle_spell(const std::vector<std::string>& inputs, const std::filesystem::path& out) {
    IdleSpell spell;
    QuilloryTools quillory;
    spell.rss_ready = resident_mib();
    spell.first_ms = quillory.run(inputs, out);
    spell.steady_ms = quillory.run(inputs, out);
    spell.rss_after_runs = resident_mib();
    std::this_thread::sleep_for(kIdleHeapDelay + std::chrono::seconds(2));
    spell.rss_idle = resident_mib();
    spell.after_idle_ms = quillory.run(inputs, out);
    return spell;
}

int run_idle_child(const std::filesystem::path& out, const std::vector<std::string>& inputs) {
    const IdleSpell spell = idle_spell(inputs, out);
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f\n", spell.rss_ready, spell.rss_after_runs, spell.rss_idle,
                spell.first_ms, spell.steady_ms, spell.after_idle_ms);
    std::fflush(stdout);
    ::_exit(0);
}

int run_child(int argc, char** argv) {
    const std::string side = argv[2];
    const std::filesystem::path out = argv[3];
    const std::vector<std::string> inputs(argv + 4, argv + argc);
    if (side == "quillory-idle") return run_idle_child(out, inputs);
    const double millis = side == "quillory" ? run_through_quillory(inputs, out) : run_through_library(inputs, out);
    std::printf("%.1f\n", millis);
    std::fflush(stdout);
    ::_exit(0);  // quillory's workers are detached and never meet static destructors
}

std::vector<double> millis_of(const std::vector<Measure>& runs) {
    std::vector<double> millis;
    for (const Measure& run : runs) millis.push_back(run.millis);
    return millis;
}

// `small` holds the runs of one and of two pictures.
void report(const char* side, const std::vector<Measure>& runs, const Measure (&small)[2]) {
    const std::vector<double> millis = millis_of(runs);
    double peak = 0;
    for (const Measure& run : runs) peak = std::max(peak, run.peak_mib);
    std::printf("%-9s median %7.0f ms  min %7.0f ms  peak MiB: 1 file %6.1f, 2 files %6.1f, all %6.1f\n", side,
                median(millis), *std::ranges::min_element(millis), small[0].peak_mib, small[1].peak_mib, peak);
}

void report_idle_spell(const std::string& said) {
    IdleSpell spell;
    if (std::sscanf(said.c_str(), "%lf %lf %lf %lf %lf %lf", &spell.rss_ready, &spell.rss_after_runs, &spell.rss_idle,
                    &spell.first_ms, &spell.steady_ms, &spell.after_idle_ms) != 6) {
        std::fprintf(stderr, "the idle side answered \"%s\"\n", said.c_str());
        std::exit(1);
    }
    std::printf("one quillory process, the same run three times (idle release after %lld ms without a job):\n",
                static_cast<long long>(kIdleHeapDelay.count()));
    std::printf("  RSS MiB: ready %.0f, after two runs %.0f, after %lld s idle %.0f\n", spell.rss_ready,
                spell.rss_after_runs, static_cast<long long>(kIdleHeapDelay.count() / 1000 + 2), spell.rss_idle);
    std::printf("  run ms: first %.0f, right after it (steady) %.0f, after the idle spell %.0f\n", spell.first_ms,
                spell.steady_ms, spell.after_idle_ms);
}

int run_parent(size_t files, int rounds) {
    const std::vector<std::string> inputs = make_inputs(files);
    prepare_home();
    Measure quillory_small[2], library_small[2];
    for (size_t count : {1, 2}) {
        const std::vector<std::string> few(inputs.begin(), inputs.begin() + std::min(count, inputs.size()));
        quillory_small[count - 1] = run_side("quillory", few, kWork / "out");
        library_small[count - 1] = run_side("library", few, kWork / "out");
    }
    std::vector<Measure> quillory, library;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first, so neither always meets a warmer page cache.
        if (round % 2 == 0) quillory.push_back(run_side("quillory", inputs, kWork / "out"));
        library.push_back(run_side("library", inputs, kWork / "out"));
        if (round % 2 == 1) quillory.push_back(run_side("quillory", inputs, kWork / "out"));
    }
    std::printf("%zu files of 4000 x 3000, %d rounds\n", files, rounds);
    report("quillory", quillory, quillory_small);
    report("library", library, library_small);
    std::printf("ratio quillory / library: medians %.3f, minima %.3f\n",
                median(millis_of(quillory)) / median(millis_of(library)),
                std::ranges::min(millis_of(quillory)) / std::ranges::min(millis_of(library)));
    report_idle_spell(run_side("quillory-idle", inputs, kWork / "out").said);
    return 0;
}

}  // namespace
}  // namespace cedar::bench

CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS;  // OpenMP as quillory runs it

int main(int argc, char** argv) {
    cedar::set_allocation_policy();
    if (argc >= 4 && std::string(argv[1]) == "--side") return cedar::bench::run_child(argc, argv);
    const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    return cedar::bench::run_parent(files == 0 ? 1 : files, rounds < 1 ? 1 : rounds);
}
