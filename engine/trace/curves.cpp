/*
 * Turns a polygon into a closed sub-path, either with straight edges or as a chain of cubics. For
 * the smooth form, each vertex is first classed as a corner or as one to be rounded. The builder
 * then receives straight pieces and arcs in order around the polygon, each starting where the last
 * one ended. Only at the end are the collected cubics passed through splicing and written as
 * commands.
 */
#include "engine/trace/curves.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/trace/splice.h"
#include "engine/trace/vector_math.h"

namespace cedar::trace {

namespace {

using Kind = PathCommand::Kind;

// Collects cubics end to end. Each one records whether it continues smoothly from the one before;
// the first never does.
class SplineBuilder {
public:
    explicit SplineBuilder(Point start) : start_(start), current_(start) {}

    void straight_to(Point to) {
        Point d = to - current_;
        // A step of no length is dropped and leaves `next_smooth_` as it was, so callers may ask
        // for a line to where they already are.
        if (norm(d) < 1e-9) return;
        add({current_ + (1.0 / 3) * d, current_ + (2.0 / 3) * d, to});
    }

    // Rounds the corner at `vertex` from `from` to `to`, both at the same distance
    // from it, with the cubic closest to a circular arc tangent to both edges.
    void arc(Point from, Point vertex, Point to, double turn) {
        straight_to(from);
        // The share of the way from each end to the vertex at which the control points sit. A
        // right-angle turn gives about 0.552; as the turn nears zero the ratio tends to 2/3, used
        // directly there because the quotient would become 0/0.
        double alpha = turn < 1e-6 ? 2.0 / 3 : (4.0 / 3) * std::tan(turn / 4) / std::tan(turn / 2);
        add({from + alpha * (vertex - from), to + alpha * (vertex - to), to});
    }

    // The next segment starts at a sharp corner.
    void corner() { next_smooth_ = false; }

    SubPath finish(const SplineFitting& settings) {
        if (segments_.empty()) return {};
        SubPath path{{Kind::move_to, {start_}}};
        for (const Cubic& c : splice_segments(segments_, settings.splice_threshold, settings.max_iterations)) {
            path.push_back({Kind::cubic_to, {c.p1, c.p2, c.p3}});
        }
        path.push_back({Kind::close, {}});
        return path;
    }

private:
    void add(std::array<Point, 3> points) {
        segments_.push_back({current_, points[0], points[1], points[2], next_smooth_});
        current_ = points[2];
        next_smooth_ = true;
    }

    std::vector<Cubic> segments_;
    Point start_, current_;
    bool next_smooth_ = false;
};

}  // namespace

SubPath polygon_path(const Polygon& polygon) {
    const std::vector<Point>& v = polygon.vertices;
    if (v.size() < 2) return {};
    SubPath path{{Kind::move_to, {v[0]}}};
    for (size_t i = 1; i < v.size(); ++i) {
        // A last vertex that repeats the first is skipped, as the close command already draws that
        // edge.
        if (i + 1 == v.size() && v[i] == v[0]) break;
        path.push_back({Kind::line_to, {v[i]}});
    }
    path.push_back({Kind::close, {}});
    return path;
}

SubPath spline_path(const Polygon& polygon, const SplineFitting& settings) {
    const std::vector<Point>& v = polygon.vertices;
    size_t n = v.size();
    if (n < 3) return polygon_path(polygon);
    std::vector<uint8_t> corner(n);
    std::vector<double> turn(n);
    size_t first_corner = n;
    for (size_t k = 0; k < n; ++k) {
        Point in = v[k] - v[(k + n - 1) % n], out = v[(k + 1) % n] - v[k];
        turn[k] = angle_between(in, out);
        // Vertices next to an edge of almost no length become corners, which keeps `rounding` from
        // dividing by a zero norm.
        corner[k] = polygon.sharp[k] || turn[k] >= settings.corner_threshold || norm(in) < 1e-9 ||
                    norm(out) < 1e-9;
        if (corner[k] && first_corner == n) first_corner = k;
    }
    auto rounding = [&](size_t k) {
        Point in = v[k] - v[(k + n - 1) % n], out = v[(k + 1) % n] - v[k];
        // Half of each edge at most, so the arcs at its two ends cannot overlap. With a length
        // threshold of 4 and edges of 10 and 6, the reach is min(4, 5, 3) = 3 on both sides.
        double reach = std::min({settings.length_threshold, norm(in) / 2, norm(out) / 2});
        return std::pair{v[k] - (reach / norm(in)) * in, v[k] + (reach / norm(out)) * out};
    };
    // Start on a corner when there is one, so the sub-path closes on it.
    size_t start = first_corner == n ? 0 : first_corner;
    Point origin = first_corner == n ? rounding(0).first : v[start];
    SplineBuilder builder(origin);
    for (size_t step = 0; step < n; ++step) {
        // With a corner as origin, the loop begins one vertex later and reaches the origin last.
        // Without one, it begins at vertex 0, whose arc starts at the origin.
        size_t k = (start + step + (first_corner == n ? 0 : 1)) % n;
        if (corner[k]) {
            builder.straight_to(v[k]);
            builder.corner();
        } else {
            auto [from, to] = rounding(k);
            builder.arc(from, v[k], to, turn[k]);
        }
    }
    // Closes the gap from the last arc back to the first; adds nothing when the loop ended on the
    // starting corner.
    builder.straight_to(origin);
    return builder.finish(settings);
}

}  // namespace cedar::trace
