// Download throughput on loopback: our downloader (download_files, as the download
// commands call it) beside the curl command line, both fetching the same 1 GiB file that
// the tests' loopback server sends from a sparse file with sendfile, rounds alternating
// between the two sides in one run. Each side writes its copy to the same folder, which
// is removed again after each fetch. Reported: each side's rate, its CPU time per GiB
// (ours from this process's rusage, curl's from wait4), and our rate over curl's.
//
//   desktop_download_bench [rounds=5] [folder=system temp]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/models/download.h"
#include "desktop/models/tests/download_server.h"

extern char** environ;

namespace cedar::bench {
namespace {

constexpr uint64_t kSize = uint64_t{1} << 30;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double cpu_seconds = 0;
};

double cpu_seconds(const rusage& usage) {
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void expect_whole(const std::filesystem::path& file, const char* side) {
    std::error_code error;
    if (std::filesystem::file_size(file, error) != kSize) {
        std::fprintf(stderr, "the %s side did not fetch the whole file\n", side);
        std::exit(1);
    }
    std::filesystem::remove(file);
}

Sample ours(const std::string& base, const std::filesystem::path& folder) {
    DownloadHooks hooks;
    uint64_t events = 0;
    hooks.progress = [&events](const DownloadProgress&) { ++events; };  // as the commands emit
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    auto done = download_files(folder, {{"model.bin", base, kSize}}, hooks);
    Sample sample{since(start), 0};
    ::getrusage(RUSAGE_SELF, &after);
    sample.cpu_seconds = cpu_seconds(after) - cpu_seconds(before);
    if (!done) {
        std::fprintf(stderr, "ours: %s\n", done.error().message().c_str());
        std::exit(1);
    }
    expect_whole(folder / "model.bin", "ours");
    return sample;
}

Sample curl_command(const std::string& url, const std::filesystem::path& folder) {
    std::string out = (folder / "model.bin").string();
    std::vector<std::string> args{"curl", "--silent", "--show-error", "--fail", "--output", out, url};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    auto start = Clock::now();
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Sample sample{since(start), cpu_seconds(usage)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    expect_whole(out, "curl");
    return sample;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Side {
    const char* name;
    std::vector<double> rates;        // MiB/s
    std::vector<double> cpu_per_gib;  // seconds
    void add(const Sample& sample) {
        rates.push_back(kSize / (1024.0 * 1024.0) / sample.seconds);
        cpu_per_gib.push_back(sample.cpu_seconds / (kSize / kGiB));
        std::printf("  %-5s %8.1f MiB/s  %6.3f CPU s/GiB\n", name, rates.back(), cpu_per_gib.back());
    }
    void summary() const {
        std::printf("%-5s median %8.1f MiB/s  best %8.1f MiB/s  median %6.3f CPU s/GiB\n", name, median(rates),
                    *std::ranges::max_element(rates), median(cpu_per_gib));
    }
};

int run(int rounds, const std::filesystem::path& work) {
    testing::TempDir served;
    std::filesystem::create_directories(served.path() / "bench");
    { std::ofstream(served.path() / "bench" / "model.bin"); }
    std::filesystem::resize_file(served.path() / "bench" / "model.bin", kSize);  // sparse: no disk read
    testing::DownloadServer server(served.path());
    std::string base = server.base_url() + "/bench";
    std::filesystem::path folder = work / "cedar_desktop_download_bench";
    std::filesystem::create_directories(folder);

    // One fetch that is not counted: the first transfer from a fresh server pays for
    // warming the server and the page cache, whichever side makes it.
    curl_command(base + "/model.bin", folder);
    Side our_side{"ours", {}, {}};
    Side curl_side{"curl", {}, {}};
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        // Alternate which side goes first, so neither always meets a warmer page cache.
        if (round % 2) {
            our_side.add(ours(base, folder));
            curl_side.add(curl_command(base + "/model.bin", folder));
        } else {
            curl_side.add(curl_command(base + "/model.bin", folder));
            our_side.add(ours(base, folder));
        }
        ratios.push_back(our_side.rates.back() / curl_side.rates.back());
    }
    std::filesystem::remove_all(folder);
    std::printf("1 GiB over loopback, %d rounds, written to %s\n", rounds, work.c_str());
    our_side.summary();
    curl_side.summary();
    std::printf("rate ours / curl: median of rounds %.3f, of medians %.3f\n", median(ratios),
                median(our_side.rates) / median(curl_side.rates));
    return 0;
}

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::filesystem::path work = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    return cedar::bench::run(std::max(rounds, 1), work);
}
