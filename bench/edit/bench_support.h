#pragma once
// Shared by the edit engine's benchmarks.

#include <sys/resource.h>

#include <cstdint>

namespace cedar::bench {

// The process's peak resident memory so far, in bytes.
inline uint64_t peak_rss_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace cedar::bench
