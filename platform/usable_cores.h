#pragma once
#include <cstdint>

namespace cedar {

// The processors the calling thread may run on (its affinity mask, which a cpuset or
// `taskset` narrows), at least 1. Thread pools are sized from this rather than from the
// machine's count, which would start more threads than there are cores to run them.
uint32_t usable_cores();

}  // namespace cedar
