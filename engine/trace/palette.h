#pragma once
// Reduction of region colours to a small palette.

#include <cstdint>
#include <vector>

#include "engine/trace/trace.h"

namespace cedar::trace {

// The colour of each region after reducing all colours to at most `max_colors`
// (at least 1), chosen from the region colours weighted by their pixel counts.
std::vector<Rgb> reduce_palette(const std::vector<Rgb>& colors, const std::vector<uint64_t>& weights,
                                uint64_t max_colors);

}  // namespace cedar::trace
