#pragma once
// Sub-paths from fitted polygons: straight edges, or smooth cubic curves that keep
// sharp corners.

#include "engine/trace/polygon.h"

namespace cedar::trace {

// Move-to the first vertex, a line-to each further vertex, close. Empty below 2 vertices.
SubPath polygon_path(const Polygon& polygon);

// Move-to, one cubic-to per segment, close. A vertex that turns by at least the corner
// threshold, or is a sharp pixel corner, stays a corner; every other vertex is rounded
// by a circular arc that reaches at most the length threshold along each edge.
SubPath spline_path(const Polygon& polygon, const SplineFitting& settings);

}  // namespace cedar::trace
