// A worker's heap over an idle spell, in this process's real heap: the free memory of a
// finished job stays while the next job may still come, and goes back once none has. The
// worker itself reports each job's end and the release, in the order they happen, so no
// check depends on how fast the machine runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/idle_heap.h"

namespace cedar {
namespace {

using namespace std::chrono_literals;

// Under AddressSanitizer its own allocator replaces glibc's and there is nothing to hand back.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A picture job's worth of heap on the worker's own arena, more than one of its 64 MiB
// heaps hold: touched, then freed.
constexpr int kJobMib = 144;

void busy_job() {
    std::vector<void*> blocks;
    for (int i = 0; i < kJobMib; ++i) {
        blocks.push_back(std::malloc(size_t{1} << 20));
        std::memset(blocks.back(), 1, size_t{1} << 20);
    }
    for (void* block : blocks) std::free(block);
}

// What the worker did, with the process's resident size just after it.
enum class Step { job_done, released };
struct HeapEvent {
    Step step;
    double resident_mib;
};

TEST(IdleHeap, FreeHeapStaysBetweenCloseJobsAndGoesBackWhenIdle) {
    if (!kGlibcHeap) GTEST_SKIP() << "not glibc's heap";
    set_allocation_policy();
    auto [jobs, receiver] = make_channel<int>();
    auto [events, event_receiver] = make_channel<HeapEvent>();
    const double before_jobs = resident_mib();
    // Both jobs are queued before the worker starts, so the second follows the first at once.
    jobs.send(1);
    jobs.send(2);
    std::thread worker([&, receiver = std::move(receiver)]() mutable {
        const auto released = [&] { events.send({Step::released, resident_mib()}); };
        while (next_job(receiver, 1ms, released)) {
            busy_job();
            events.send({Step::job_done, resident_mib()});
        }
    });
    std::vector<HeapEvent> seen;
    std::optional<HeapEvent> event;
    // A bound only against a hang: the worker reports all three long before it.
    while (seen.size() < 3 && event_receiver.recv_until(std::chrono::steady_clock::now() + 60s, event) == RecvStatus::Value)
        seen.push_back(*event);
    {
        auto closing = std::move(jobs);
    }
    worker.join();
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(seen[0].step, Step::job_done);
    ASSERT_EQ(seen[1].step, Step::job_done) << "no release between jobs that follow each other";
    ASSERT_EQ(seen[2].step, Step::released) << "a release once the worker is idle";
    EXPECT_GT(seen[0].resident_mib, before_jobs + kJobMib / 2) << "the job's free heap kept for the next job";
    EXPECT_LT(seen[1].resident_mib, seen[0].resident_mib + 8) << "the next job reuses it";
    EXPECT_LT(seen[2].resident_mib, before_jobs + 1) << "handed back after the idle spell, every heap of the job";
}

}  // namespace
}  // namespace cedar
