// Download throughput on loopback: our downloader (download_files, as the download
// commands call it) beside the curl command line and beside libcurl's own transfer loop at
// two read-buffer sizes, all fetching the same 1 GiB file that the tests' loopback server
// sends from a sparse file with sendfile, rounds alternating the order of the sides in
// one run. Each side writes its copy to the same folder, which is removed again after
// each fetch.
//
// Buffer sizes: the read buffer decides the cost per chunk (a callback and a write).
// Ours reads kReadBufferBytes (512 KiB) at a time; the curl tool reads 100 KiB and has no
// option to change that, so libcurl's loop is also run here the way the tool drives it
// (one easy handle) at 100 KiB, to tell the tool's own cost, and at 512 KiB, which
// compares our downloader with libcurl at the same buffer.
// Writes: the libcurl loop writes each chunk with the call our downloader writes with.
// Written through stdio, as the tool writes, each chunk costs a copy into stdio's 4 KiB
// buffer and a second write, which alone put our downloader about 6% ahead of that loop
// here; the tool's figures still include it. Every fetch starts after a sync: 1 GiB more
// of dirty pages on top of what this machine's other processes hold can pass the kernel's
// background threshold, and a fetch that meets write-back is slowed by it, whichever
// side it is.
// Noise: nine tenths of every side's CPU time is the kernel copying from the socket and
// into the page cache, and that cost per GiB changes from fetch to fetch with the state
// of the machine's memory, so one fetch's rate (the first) can be a fifth off either way;
// read the steady medians.
// Threads: every side makes one transfer at a time on one thread (ours and the libcurl
// loop on this process's calling thread, curl in a process of its own).
// First and steady: round 1 is each side's first fetch in this run (after one uncounted
// fetch that warms the server and the page cache); steady is the median of the other
// rounds. Output check: every fetch must leave exactly the served bytes (1 GiB of zeros).
// Reported: each side's rate, its CPU time per GiB (ours and libcurl's from this
// process's rusage, curl's from wait4), and our rate over each peer's.
//
//   desktop_download_bench [rounds=5] [folder=system temp]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/models/download.h"
#include "desktop/models/http_get.h"
#include "desktop/models/tests/download_server.h"
#include "libcurl_fetch.h"

extern char** environ;

namespace cedar::bench {
namespace {

constexpr uint64_t kSize = uint64_t{1} << 30;
constexpr size_t kOurBuffer = kReadBufferBytes;  // the downloader's CURLOPT_BUFFERSIZE
constexpr size_t kToolBuffer = 100 * 1024;       // the curl tool's, fixed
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

// Whether the file holds exactly what the server sent: 1 GiB of zeros.
bool holds_the_served_bytes(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> chunk(1 << 20), zeros(1 << 20, 0);
    uint64_t total = 0;
    bool zero = true;
    for (ssize_t got; zero && (got = ::read(fd, chunk.data(), chunk.size())) > 0; total += uint64_t(got)) {
        zero = std::memcmp(chunk.data(), zeros.data(), size_t(got)) == 0;
    }
    ::close(fd);
    return zero && total == kSize;
}

void expect_whole(const std::filesystem::path& file, const char* side) {
    if (!holds_the_served_bytes(file)) {
        std::fprintf(stderr, "the %s side did not fetch the served bytes\n", side);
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

// In this process on the calling thread, as ours runs; CPU time from this process's rusage.
Sample libcurl_loop(const std::string& url, const std::filesystem::path& folder, size_t buffer) {
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    bool done = libcurl_fetch(url, folder / "model.bin", buffer);
    Sample sample{since(start), 0};
    ::getrusage(RUSAGE_SELF, &after);
    sample.cpu_seconds = cpu_seconds(after) - cpu_seconds(before);
    if (!done) std::exit(1);
    expect_whole(folder / "model.bin", "libcurl");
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
    std::string name;
    std::function<Sample()> fetch;
    std::vector<double> rates;        // MiB/s, round by round
    std::vector<double> cpu_per_gib;  // seconds
    void add(const Sample& sample) {
        rates.push_back(kSize / (1024.0 * 1024.0) / sample.seconds);
        cpu_per_gib.push_back(sample.cpu_seconds / (kSize / kGiB));
        std::printf("  %-14s %8.1f MiB/s  %6.3f CPU s/GiB  output ok\n", name.c_str(), rates.back(), cpu_per_gib.back());
    }
    // The rounds after the first.
    double steady_rate() const { return rates.size() > 1 ? median({rates.begin() + 1, rates.end()}) : rates.front(); }
    double steady_cpu() const {
        return cpu_per_gib.size() > 1 ? median({cpu_per_gib.begin() + 1, cpu_per_gib.end()}) : cpu_per_gib.front();
    }
    void summary() const {
        std::printf("%-14s first %8.1f MiB/s %6.3f CPU s/GiB | steady median %8.1f MiB/s %6.3f CPU s/GiB\n",
                    name.c_str(), rates.front(), cpu_per_gib.front(), steady_rate(), steady_cpu());
    }
};

int run(int rounds, const std::filesystem::path& work) {
    testing::TempDir served;
    std::filesystem::create_directories(served.path() / "bench");
    { std::ofstream(served.path() / "bench" / "model.bin"); }
    std::filesystem::resize_file(served.path() / "bench" / "model.bin", kSize);  // sparse: no disk read
    testing::DownloadServer server(served.path());
    std::string base = server.base_url() + "/bench";
    std::string url = base + "/model.bin";
    std::filesystem::path folder = work / "cedar_desktop_download_bench";
    std::filesystem::create_directories(folder);

    std::printf("1 GiB over loopback, %d rounds, written to %s; one transfer at a time, each on one thread\n", rounds,
                work.c_str());
    std::printf("read buffers: ours %zu KiB, curl tool %zu KiB (fixed), libcurl loop %zu KiB and %zu KiB\n",
                kOurBuffer / 1024, kToolBuffer / 1024, kToolBuffer / 1024, kOurBuffer / 1024);
    // One fetch that is not counted: the first transfer from a fresh server pays for
    // warming the server and the page cache, whichever side makes it.
    curl_command(url, folder);
    std::vector<Side> sides{
        {"ours 512K", [&] { return ours(base, folder); }, {}, {}},
        {"libcurl 512K", [&] { return libcurl_loop(url, folder, kOurBuffer); }, {}, {}},
        {"libcurl 100K", [&] { return libcurl_loop(url, folder, kToolBuffer); }, {}, {}},
        {"curl tool 100K", [&] { return curl_command(url, folder); }, {}, {}},
    };
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        // Rotate which side goes first, so none always meets a warmer page cache.
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + size_t(round - 1)) % sides.size()];
            ::sync();
            side.add(side.fetch());
        }
    }
    std::filesystem::remove_all(folder);
    for (const Side& side : sides) side.summary();
    const Side& ours_side = sides[0];
    for (size_t peer = 1; peer < sides.size(); ++peer) {
        std::printf("rate ours / %s: first %.3f, steady %.3f\n", sides[peer].name.c_str(),
                    ours_side.rates.front() / sides[peer].rates.front(),
                    ours_side.steady_rate() / sides[peer].steady_rate());
    }
    return 0;
}

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::filesystem::path work = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    return cedar::bench::run(std::max(rounds, 1), work);
}
