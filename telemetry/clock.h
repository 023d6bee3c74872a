#pragma once
// Analytics times come from the monotonic clock; a reading earlier than its reference
// instant counts as no time elapsed.

#include <chrono>
#include <cstdint>
#include <functional>

namespace cedar {

using MonoClock = std::chrono::steady_clock;
using Instant = MonoClock::time_point;
// The clock the worker loop reads; tests hand in their own to drive its timing rules.
using NowFn = std::function<Instant()>;

// Whole milliseconds from `from` to `to`, rounded down.
uint64_t elapsed_millis(Instant from, Instant to);
// Milliseconds from `from` to `to` with their fraction: (seconds + nanoseconds / 1e9) * 1000.
double elapsed_millis_exact(Instant from, Instant to);

}  // namespace cedar
