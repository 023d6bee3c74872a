#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/allocation_policy.h"

using namespace cedar;

namespace {

// A 12 MP RGBA picture's worth: above every mapping threshold glibc allows, within the
// 64 MiB a started thread's own heap may hold.
constexpr size_t kPicture = size_t{4000} * 3000 * 4;

struct Reuse {
    bool mapped_on_its_own = true;
    bool same_pages_again = false;
};

// Allocates and touches a picture buffer, frees it, and allocates the next one.
Reuse allocate_twice() {
    Reuse reuse;
    const size_t mapped_before = mallinfo2().hblks;
    void* first = std::malloc(kPicture);
    std::memset(first, 1, kPicture);
    reuse.mapped_on_its_own = mallinfo2().hblks > mapped_before;
    std::free(first);
    void* second = std::malloc(kPicture);
    reuse.same_pages_again = second == first;
    std::free(second);
    return reuse;
}

// Page faults of the calling thread so far.
long thread_page_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// One job of a worker whose pictures take more than one of a started thread's heaps:
// three buffers, touched, then freed. Gives the page faults it took.
long job_over_several_heaps() {
    const long before = thread_page_faults();
    void* blocks[3];
    for (void*& block : blocks) {
        block = std::malloc(kPicture);
        std::memset(block, 1, kPicture);
    }
    for (void* block : blocks) std::free(block);
    return thread_page_faults() - before;
}

// Under AddressSanitizer its own allocator replaces glibc's and the policy has nothing to act on.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

}  // namespace

// The tools worker is a started thread, quillbridge works on its main thread: both must
// get the pages of the picture before back for the next one.
TEST(AllocationPolicy, LargeBuffersAreReusedOnEveryThread) {
    if (!kGlibcHeap) GTEST_SKIP() << "not glibc's heap";
    set_allocation_policy();
    const Reuse on_main = allocate_twice();
    Reuse on_worker;
    std::thread([&] { on_worker = allocate_twice(); }).join();
    for (const Reuse& reuse : {on_main, on_worker}) {
        EXPECT_FALSE(reuse.mapped_on_its_own);
        EXPECT_TRUE(reuse.same_pages_again);
    }
}

// The edit worker's pictures and tensors take several heaps; the second edit must find
// their pages still there rather than fault every one of them in again.
TEST(AllocationPolicy, AWorkerKeepsEveryHeapItsJobsFilledForTheNextJob) {
    if (!kGlibcHeap) GTEST_SKIP() << "not glibc's heap";
    set_allocation_policy();
    long first = 0;
    long second = 0;
    std::thread([&] {
        first = job_over_several_heaps();
        second = job_over_several_heaps();
    }).join();
    const long picture_pages = static_cast<long>(kPicture / 4096);
    EXPECT_GT(first, 2 * picture_pages);
    EXPECT_LT(second, picture_pages / 10) << "the first job's heaps were handed back";
}

TEST(AllocationPolicy, FreeSpaceAboveTheKeptAmountGoesBackToTheSystem) {
    if (!kGlibcHeap) GTEST_SKIP() << "not glibc's heap";
    set_allocation_policy();
    void* big = std::malloc(8 * kPicture);
    std::memset(big, 1, 8 * kPicture);
    std::free(big);
    EXPECT_LE(mallinfo2().keepcost, size_t{kHeapTopKept});
}
