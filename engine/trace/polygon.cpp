#include "engine/trace/polygon.h"

#include <algorithm>
#include <cmath>

namespace cedar::trace {

namespace {

// How far a point may lie from the chord of a straight stretch.
constexpr double kStraightTolerance = 0.5;

struct PathPoint {
    Point at;
    bool sharp = false;
    uint8_t direction_bit = 0;  // the unit step this point lies on; none for a corner
};

uint8_t direction_bit(GridPoint from, GridPoint to) {
    if (to.x > from.x) return 1;
    if (to.y > from.y) return 2;
    if (to.x < from.x) return 4;
    return 8;
}

// Length of the run of equal steps that each step belongs to.
std::vector<uint32_t> run_lengths(const std::vector<uint8_t>& bits) {
    size_t n = bits.size();
    std::vector<uint32_t> lengths(n, static_cast<uint32_t>(n));
    size_t begin = 0;
    while (begin < n && bits[begin] == bits[(begin + n - 1) % n]) ++begin;
    if (begin == n) return lengths;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && bits[(begin + j) % n] == bits[(begin + i) % n]) ++j;
        for (size_t k = i; k < j; ++k) lengths[(begin + k) % n] = static_cast<uint32_t>(j - i);
        i = j;
    }
    return lengths;
}

// Half a pixel to the left of a unit step (outwards: the region lies on the right).
Point outwards(GridPoint from, GridPoint to) {
    return {(to.y - from.y) * 0.5, (from.x - to.x) * 0.5};
}

// The sign of the turn at vertex k of a closed contour: 1 right, -1 left, 0 none.
int turn_at(const Contour& contour, size_t k) {
    size_t n = contour.size();
    const GridPoint& prev = contour[(k + n - 1) % n];
    const GridPoint& here = contour[k % n];
    const GridPoint& next = contour[(k + 1) % n];
    int64_t cross = int64_t(here.x - prev.x) * (next.y - here.y) - int64_t(here.y - prev.y) * (next.x - here.x);
    return (cross > 0) - (cross < 0);
}

// A turn of the boundary at vertex i, between the run of steps ending there and the
// run starting there, is a real corner when both runs are long, or when both are at
// least two steps and all three turns around them go the same way (the corner of a
// small block). A staircase, whose turns alternate, is no corner.
bool sharp_turn(const Contour& contour, const std::vector<uint32_t>& runs, size_t i) {
    size_t n = contour.size(), before = (i + n - 1) % n;
    uint32_t in = runs[before], out = runs[i];
    if (in >= 3 && out >= 3) return true;
    if (in < 2 || out < 2) return false;
    int turn = turn_at(contour, i);
    return turn_at(contour, i + n - in) == turn && turn_at(contour, i + out) == turn;
}

std::vector<PathPoint> path_points(const Contour& contour, const std::vector<uint8_t>* reach_under) {
    size_t n = contour.size();
    std::vector<uint8_t> bits(n);
    for (size_t i = 0; i < n; ++i) bits[i] = direction_bit(contour[i], contour[(i + 1) % n]);
    std::vector<uint32_t> runs = run_lengths(bits);
    std::vector<PathPoint> points;
    points.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        size_t before = (i + n - 1) % n;
        const GridPoint& a = contour[i];
        const GridPoint& b = contour[(i + 1) % n];
        Point shift{}, shift_before{};
        if (reach_under && (*reach_under)[i]) shift = outwards(a, b);
        if (reach_under && (*reach_under)[before]) shift_before = outwards(contour[before], a);
        if (bits[before] != bits[i] && sharp_turn(contour, runs, i)) {
            points.push_back({{a.x + shift.x + shift_before.x, a.y + shift.y + shift_before.y}, true, 0});
        }
        points.push_back({{(a.x + b.x) / 2.0 + shift.x, (a.y + b.y) / 2.0 + shift.y}, false, bits[i]});
    }
    return points;
}

class Stretches {
public:
    explicit Stretches(const std::vector<PathPoint>& points) : points_(points) {}

    const PathPoint& at(size_t i) const { return points_[i % points_.size()]; }

    // Whether the points from `from` to `to` (indices running past the end wrap) lie
    // along one line, without doubling back.
    bool straight(size_t from, size_t to) const {
        Point a = at(from).at, b = at(to).at;
        double dx = b.x - a.x, dy = b.y - a.y;
        double length2 = dx * dx + dy * dy;
        if (length2 == 0) return false;
        double length = std::sqrt(length2);
        uint8_t directions = 0;
        for (size_t k = from; k <= to; ++k) {
            directions |= at(k).direction_bit;
            if (directions == 15) return false;
            if (k == from || k == to) continue;
            Point p = at(k).at;
            double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
            if (t < 0 || t > 1) return false;
            if (std::abs(dx * (p.y - a.y) - dy * (p.x - a.x)) / length > kStraightTolerance) return false;
        }
        return true;
    }

    // Indices of the polygon's vertices, greedily taking the longest straight stretch.
    std::vector<size_t> vertices() const {
        size_t n = points_.size();
        size_t start = 0;
        while (start < n && !points_[start].sharp) ++start;
        if (start == n) start = 0;
        std::vector<size_t> result;
        size_t from = start, end = start + n;
        while (from < end) {
            result.push_back(from);
            size_t to = from + 1;
            while (to < end && !at(to).sharp && straight(from, to + 1)) ++to;
            from = to;
        }
        return result;
    }

private:
    const std::vector<PathPoint>& points_;
};

struct Line {
    Point through;
    Point direction;
};

// The least-squares line through points [from, to].
Line best_line(const Stretches& stretches, size_t from, size_t to) {
    double count = double(to - from + 1), mx = 0, my = 0;
    for (size_t k = from; k <= to; ++k) mx += stretches.at(k).at.x, my += stretches.at(k).at.y;
    mx /= count, my /= count;
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t k = from; k <= to; ++k) {
        double x = stretches.at(k).at.x - mx, y = stretches.at(k).at.y - my;
        sxx += x * x, sxy += x * y, syy += y * y;
    }
    double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    return {{mx, my}, {std::cos(angle), std::sin(angle)}};
}

// Where the best lines of the two edges at a vertex cross, if that lies within half a
// pixel of the boundary point; the boundary point otherwise.
Point adjusted_vertex(const Stretches& stretches, size_t before, size_t at, size_t after) {
    Point original = stretches.at(at).at;
    Line first = best_line(stretches, before, at), second = best_line(stretches, at, after);
    double det = first.direction.x * second.direction.y - first.direction.y * second.direction.x;
    if (std::abs(det) < 1e-9) return original;
    double wx = second.through.x - first.through.x, wy = second.through.y - first.through.y;
    double s = (wx * second.direction.y - wy * second.direction.x) / det;
    Point cross{first.through.x + s * first.direction.x, first.through.y + s * first.direction.y};
    if (std::abs(cross.x - original.x) > 0.5 || std::abs(cross.y - original.y) > 0.5) return original;
    return cross;
}

// The staircase itself, for boundaries too small to straighten.
Polygon corner_polygon(const Contour& contour) {
    Polygon polygon;
    size_t n = contour.size();
    for (size_t i = 0; i < n; ++i) {
        GridPoint prev = contour[(i + n - 1) % n], here = contour[i], next = contour[(i + 1) % n];
        if (here.x - prev.x == next.x - here.x && here.y - prev.y == next.y - here.y) continue;
        polygon.vertices.push_back({double(here.x), double(here.y)});
        polygon.sharp.push_back(1);
    }
    return polygon;
}

}  // namespace

Polygon fit_polygon(const Contour& contour, const std::vector<uint8_t>* reach_under) {
    std::vector<PathPoint> points = path_points(contour, reach_under);
    Stretches stretches(points);
    std::vector<size_t> indices = stretches.vertices();
    if (indices.size() < 3) return corner_polygon(contour);
    Polygon polygon;
    size_t m = indices.size(), n = points.size();
    for (size_t k = 0; k < m; ++k) {
        size_t at = indices[k];
        const PathPoint& point = stretches.at(at);
        polygon.sharp.push_back(point.sharp);
        if (point.sharp) {
            polygon.vertices.push_back(point.at);
            continue;
        }
        // Indices grow along the walk from the first vertex; shifted by n so that the
        // neighbours of the first and last vertex need no negative index.
        size_t before = k == 0 ? indices[m - 1] : indices[k - 1] + n;
        size_t after = (k + 1 == m ? indices[0] + n : indices[k + 1]) + n;
        polygon.vertices.push_back(adjusted_vertex(stretches, before, at + n, after));
    }
    return polygon;
}

}  // namespace cedar::trace
