#pragma once
// Boundaries of regions along the pixel edges.

#include <cstdint>
#include <vector>

#include "engine/trace/segmentation.h"

namespace cedar::trace {

// A pixel corner: (0, 0) is the top-left corner of the picture.
struct GridPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const GridPoint&) const = default;
};

// A closed boundary: the corner at the start of each unit step, the region on the
// right-hand side of the walk (clockwise on screen for an outline, counter-clockwise
// for a hole). Regions count as 4-connected: at a corner where they touch only
// diagonally the walk keeps them apart.
using Contour = std::vector<GridPoint>;

Contour trace_outline(const Segmentation& segmentation, uint32_t region);
Contour trace_hole(const Segmentation& segmentation, const HoleStart& hole);

// Per step of an outline: 1 where the pixel outside that step belongs to a region
// drawn later (higher `rank`), which will cover whatever the outline paints there.
std::vector<uint8_t> later_outside(const Segmentation& segmentation, const Contour& outline,
                                   const std::vector<uint32_t>& rank, uint32_t region);

// The area a contour encloses (positive for an outline).
int64_t enclosed_area(const Contour& contour);

}  // namespace cedar::trace
