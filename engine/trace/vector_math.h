#pragma once
// Plane vector arithmetic on path points, shared by the curve builder and the splicer.

#include <cmath>

#include "engine/trace/trace.h"

namespace cedar::trace {

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double norm(Point a) { return std::sqrt(dot(a, a)); }

// The angle between two directions, 0 to pi.
inline double angle_between(Point a, Point b) {
    return std::abs(std::atan2(a.x * b.y - a.y * b.x, dot(a, b)));
}

}  // namespace cedar::trace
