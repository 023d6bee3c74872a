#pragma once
// A region boundary turned into a closed polygon with sub-pixel vertices.

#include <cstdint>
#include <vector>

#include "engine/trace/contours.h"

namespace cedar::trace {

struct Polygon {
    std::vector<Point> vertices;
    std::vector<uint8_t> sharp;  // per vertex: a pixel corner that must stay a corner
};

// Straight stretches of the boundary become polygon edges. The boundary is followed
// through the middles of the pixel edges, so a diagonal staircase becomes one line
// through the steps; a turn between two long runs, or the corner of a small block, is
// a real corner and stays where it is. Vertices then move to where the best lines of their two edges
// meet, within half a pixel.
//
// Where `reach_under` marks a step (the region outside it is drawn later, over this
// one), the boundary is moved half a pixel outwards there: the later shape then covers
// the joint and the picture shows no gap of background along shared edges.
Polygon fit_polygon(const Contour& contour, const std::vector<uint8_t>* reach_under);

}  // namespace cedar::trace
