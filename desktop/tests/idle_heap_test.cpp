// A worker's heap over an idle spell, in this process's real heap: the free memory of a
// finished job stays while the next job may still come, and goes back once none has.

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
void busy_job() {
    std::vector<void*> blocks;
    for (int i = 0; i < 144; ++i) {
        blocks.push_back(std::malloc(size_t{1} << 20));
        std::memset(blocks.back(), 1, size_t{1} << 20);
    }
    for (void* block : blocks) std::free(block);
}

TEST(IdleHeap, FreeHeapStaysBetweenCloseJobsAndGoesBackWhenIdle) {
    if (!kGlibcHeap) GTEST_SKIP() << "not glibc's heap";
    set_allocation_policy();
    auto [jobs, receiver] = make_channel<int>();
    auto [done, done_receiver] = make_channel<int>();
    std::thread worker([&, receiver = std::move(receiver)]() mutable {
        while (auto job = next_job(receiver, 300ms)) {
            busy_job();
            done.send(*job);
        }
    });
    const double before_job = resident_mib();
    jobs.send(1);
    ASSERT_TRUE(done_receiver.recv());
    const double after_job = resident_mib();
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(resident_mib(), after_job - 8) << "kept for the next job";
    std::this_thread::sleep_for(600ms);
    EXPECT_LT(resident_mib(), before_job + 1) << "handed back after the idle spell, every heap of the job";
    {
        auto closing = std::move(jobs);
    }
    worker.join();
}

}  // namespace
}  // namespace cedar
