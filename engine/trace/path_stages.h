#pragma once
// The stages run on finished sub-paths before they are written: every coordinate
// rounded to two decimals, then line points that add nothing removed.

#include "engine/trace/trace.h"

namespace cedar::trace {

// round(v * 100) / 100, halves away from zero, for every point of every command.
void round_coordinates(SubPath& subpath);

// Drops a line-to to the current point, and lets a line-to that continues the previous
// line-to in a straight line replace that line-to's point.
void remove_redundant_line_points(SubPath& subpath);

}  // namespace cedar::trace
