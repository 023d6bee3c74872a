#include "platform/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace cedar {

uint32_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<uint32_t>(std::max(CPU_COUNT(&set), 1));
    // Without a mask (more processors than the set can hold), the machine's count.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace cedar
