#pragma once
// Joining runs of short cubic segments into longer ones.

#include <cstdint>
#include <vector>

#include "engine/trace/trace.h"

namespace cedar::trace {

struct Cubic {
    Point p0, p1, p2, p3;
    bool smooth_start = false;  // continues the previous segment without a corner
};

// Replaces each run of consecutive segments that join smoothly and turn by no more
// than `splice_threshold` in all by one cubic with the same ends and end tangents, when
// such a cubic stays within a quarter pixel of them; the fit refines its parameters up
// to `max_iterations` times.
std::vector<Cubic> splice_segments(const std::vector<Cubic>& segments, double splice_threshold, uint32_t max_iterations);

}  // namespace cedar::trace
