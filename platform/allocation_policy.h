#pragma once
// How the programs' heap treats large picture buffers. quillory and quillbridge handle
// picture after picture in one process; with glibc's defaults every buffer above its
// mapping threshold (at most 32 MiB; a 12 MP RGBA picture is 46 MiB) is a fresh mapping
// whose pages are faulted in again on every operation, and threads contend for the
// address-space lock while they do, so on a chain of large pictures every picture after
// the first pays again for memory the one before already had (bench/ shows by how much).
//
// The policy: no block is mapped on its own, so freed picture buffers go back to the heap
// and the next picture reuses their pages; and up to 256 MiB of free memory at a heap's
// top stays with the process instead of being handed back after each operation. The
// peak stays level over many runs, since every run reuses the space of the one before.
// Threads other than the main one keep heaps of their own, each at most 64 MiB, so larger
// blocks on them are still mapped: putting every thread on the main heap (M_ARENA_MAX 1)
// would reuse those too, but makes quillory's tools runs of large pictures slower and its
// peak higher, the small blocks of all threads mixed among the pictures.
// A job that fills several of a thread's heaps would still lose all but the first: glibc
// unmaps a thread's heap as soon as it is free again, unless the heap before it can spare
// the top pad. A pad of a whole heap keeps them, so quillory's edit worker does not fault
// its pages in afresh on every edit. The pad is address space, not memory, until a job
// touches it.

#include <malloc.h>

#include <mutex>

namespace cedar {

// Free memory at a heap's top that the process keeps rather than hands back.
inline constexpr int kHeapTopKept = 256 << 20;

// The most a started thread's heap holds in glibc, and so the pad that keeps every one.
inline constexpr int kThreadHeapSize = 64 << 20;

// Called once, first thing in main, by quillory, quillbridge and the benchmarks that time
// their work, so that all of them run with the same heap.
inline void set_allocation_policy() {
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, kHeapTopKept);
    ::mallopt(M_TOP_PAD, kThreadHeapSize);
}

// Hands the heaps' free memory back to the system, the kept tops included. The policy
// keeps it for the next picture; once the program has sat idle for a while, the memory
// is worth more to the rest of the machine than the page faults it saves. malloc_trim
// alone leaves the free top of a started thread's own heap, where a worker's pictures
// were: glibc shrinks that heap only when a free on its thread finds the top above the
// trim threshold and keeps the top pad. So the caller, on the worker's thread, first frees
// one block large enough to reach the top with the threshold and the pad at zero.
// The two settings are the process's, not the thread's: for that instant every other
// thread's frees see them at zero too, and one may hand its heap's free top back as well,
// which costs that thread page faults later, never a wrong result. Two workers that go
// idle together take turns, so neither puts the settings back while the other's block is
// still to be freed with them at zero.
inline void release_free_heap() {
    constexpr size_t kReachesTheTop = 256 << 10;  // above glibc's 64 KiB consolidation threshold
    static std::mutex one_at_a_time;
    std::lock_guard lock(one_at_a_time);
    ::mallopt(M_TRIM_THRESHOLD, 0);
    ::mallopt(M_TOP_PAD, 0);
    void* volatile block = ::malloc(kReachesTheTop);  // volatile: the compiler may not drop the pair
    ::free(block);
    ::mallopt(M_TOP_PAD, kThreadHeapSize);
    ::mallopt(M_TRIM_THRESHOLD, kHeapTopKept);
    ::malloc_trim(0);
}

}  // namespace cedar
