/*
 * Measures the time between two instants through one nanosecond count that is clamped at zero,
 * because a negative difference would wrap to a huge unsigned value.
 */
#include "telemetry/clock.h"

namespace cedar {
namespace {

uint64_t elapsed_nanos(Instant from, Instant to) {
    if (to <= from) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

}  // namespace

uint64_t elapsed_millis(Instant from, Instant to) { return elapsed_nanos(from, to) / 1'000'000; }

double elapsed_millis_exact(Instant from, Instant to) {
    // For 1,500,250,000 ns this gives 1 + 0.50025 seconds, so 1500.25.
    uint64_t nanos = elapsed_nanos(from, to);
    double seconds = static_cast<double>(nanos / 1'000'000'000) + static_cast<double>(nanos % 1'000'000'000) / 1e9;
    return seconds * 1000.0;
}

}  // namespace cedar
