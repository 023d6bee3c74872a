#include "engine/trace/splice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "engine/trace/vector_math.h"

namespace cedar::trace {

namespace {

constexpr double kTolerance = 0.25;  // pixels
constexpr int kSamplesPerSegment = 6;

Point at(const Cubic& c, double t) {
    double s = 1 - t;
    return (s * s * s) * c.p0 + (3 * s * s * t) * c.p1 + (3 * s * t * t) * c.p2 + (t * t * t) * c.p3;
}

Point derivative(const Cubic& c, double t) {
    double s = 1 - t;
    return (3 * s * s) * (c.p1 - c.p0) + (6 * s * t) * (c.p2 - c.p1) + (3 * t * t) * (c.p3 - c.p2);
}

Point second_derivative(const Cubic& c, double t) {
    return (6 * (1 - t)) * (c.p2 - 2 * c.p1 + c.p0) + (6 * t) * (c.p3 - 2 * c.p2 + c.p1);
}

// Unit tangents leaving the start and arriving at the end; nullopt for a degenerate
// segment.
std::optional<std::pair<Point, Point>> tangents(const Cubic& c) {
    Point start = c.p1 - c.p0, end = c.p3 - c.p2;
    if (norm(start) < 1e-9) start = c.p2 - c.p0;
    if (norm(end) < 1e-9) end = c.p3 - c.p1;
    if (norm(start) < 1e-9 || norm(end) < 1e-9) return std::nullopt;
    return std::pair{(1 / norm(start)) * start, (1 / norm(end)) * end};
}

// Points along a run of segments with their chord-length parameters, 0 to 1.
struct Run {
    std::span<const Point> points;
    std::vector<double> params;
};

// The samples of a run of segments that grows by one segment at a time: a run is tried
// once for every segment it could take, so each segment is sampled only once.
class Samples {
public:
    void add(const Cubic& segment) {
        if (points_.empty()) {
            points_.push_back(segment.p0);
            lengths_.push_back(0);
        }
        for (int k = 1; k <= kSamplesPerSegment; ++k) {
            points_.push_back(at(segment, double(k) / kSamplesPerSegment));
            lengths_.push_back(lengths_.back() + norm(points_.back() - points_[points_.size() - 2]));
        }
    }

    Run run() const {
        Run run{.points = points_, .params = lengths_};
        for (double& u : run.params) u /= lengths_.back();
        return run;
    }

private:
    std::vector<Point> points_;
    std::vector<double> lengths_;  // along the polyline from the first point
};

// The cubic from p0 to p3 along the two tangents whose handle lengths fit the points
// best at their parameters (least squares).
Cubic fit_handles(const Run& run, Point p0, Point p3, Point t0, Point t1) {
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (size_t i = 0; i < run.points.size(); ++i) {
        double u = run.params[i], s = 1 - u;
        double b0 = s * s * s, b1 = 3 * s * s * u, b2 = 3 * s * u * u, b3 = u * u * u;
        Point a1 = b1 * t0, a2 = (-b2) * t1;
        Point rest = run.points[i] - ((b0 + b1) * p0 + (b2 + b3) * p3);
        c00 += dot(a1, a1), c01 += dot(a1, a2), c11 += dot(a2, a2);
        x0 += dot(a1, rest), x1 += dot(a2, rest);
    }
    double det = c00 * c11 - c01 * c01;
    double chord = norm(p3 - p0);
    double h0 = chord / 3, h1 = chord / 3;
    if (std::abs(det) > 1e-12) {
        double s0 = (x0 * c11 - x1 * c01) / det, s1 = (c00 * x1 - c01 * x0) / det;
        if (s0 > 1e-6 * chord && s1 > 1e-6 * chord) h0 = s0, h1 = s1;
    }
    return {p0, p0 + h0 * t0, p3 - h1 * t1, p3, false};
}

// Whether a vector is no longer than the tolerance, decided as its length compared
// with it would decide; the root is taken only where the square leaves it open.
bool within_tolerance(Point v) {
    double length2 = dot(v, v);
    return length2 <= kTolerance * kTolerance || std::sqrt(length2) <= kTolerance;
}

// Whether every point lies within the tolerance of the curve at its parameter.
bool fits_points(const Run& run, const Cubic& c) {
    for (size_t i = 0; i < run.points.size(); ++i) {
        if (!within_tolerance(at(c, run.params[i]) - run.points[i])) return false;
    }
    return true;
}

// From the closest point of segment ab to p.
Point offset_from_segment(Point p, Point a, Point b) {
    Point ab = b - a;
    double length2 = dot(ab, ab);
    double t = length2 > 0 ? std::clamp(dot(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    return p - (a + t * ab);
}

// Whether a point lies within the tolerance of the sampled polyline. The search starts
// at the sample nearest in parameter and widens, so a point on a well-fitting curve is
// usually settled by its first segment or two.
bool near_samples(const Run& run, Point p, double param) {
    const size_t count = run.points.size() - 1;  // segments of the polyline
    const size_t start = std::min(count - 1, static_cast<size_t>(param * double(count)));
    auto near = [&](size_t i) { return within_tolerance(offset_from_segment(p, run.points[i], run.points[i + 1])); };
    for (size_t step = 0; step < count; ++step) {
        if (start + step < count && near(start + step)) return true;
        if (step > 0 && step <= start && near(start - step)) return true;
    }
    return false;
}

// Whether the curve nowhere strays from the sampled points: a fit can pass near
// every point and still bulge out between them.
bool stays_close(const Run& run, const Cubic& c) {
    constexpr int kChecks = 16;
    for (int k = 1; k < kChecks; ++k) {
        const double t = double(k) / kChecks;
        if (!near_samples(run, at(c, t), t)) return false;
    }
    return true;
}

// One Newton step per point towards the parameter of its closest curve point.
void reparameterize(Run& run, const Cubic& c) {
    for (size_t i = 0; i < run.points.size(); ++i) {
        double u = run.params[i];
        Point d = at(c, u) - run.points[i], d1 = derivative(c, u), d2 = second_derivative(c, u);
        double denominator = dot(d1, d1) + dot(d, d2);
        if (std::abs(denominator) > 1e-12) run.params[i] = std::clamp(u - dot(d, d1) / denominator, 0.0, 1.0);
    }
}

// The one cubic from p0 to p3 along the tangents t0 and t1 that follows the samples,
// if the fit settles within the iterations.
std::optional<Cubic> fit_run(const Samples& samples, Point p0, Point p3, Point t0, Point t1, uint32_t max_iterations) {
    Run run = samples.run();
    for (uint32_t iteration = 0;; ++iteration) {
        Cubic c = fit_handles(run, p0, p3, t0, t1);
        if (fits_points(run, c)) return stays_close(run, c) ? std::optional(c) : std::nullopt;
        if (iteration >= max_iterations) return std::nullopt;
        reparameterize(run, c);
    }
}

// Each segment's end tangents and how far it turns between them; nullopt for a
// degenerate segment, which is never spliced.
struct Turn {
    Point start, end;
    double angle;
};

std::vector<std::optional<Turn>> turns(const std::vector<Cubic>& segments) {
    std::vector<std::optional<Turn>> out(segments.size());
    for (size_t s = 0; s < segments.size(); ++s) {
        if (auto t = tangents(segments[s])) out[s] = Turn{t->first, t->second, angle_between(t->first, t->second)};
    }
    return out;
}

}  // namespace

std::vector<Cubic> splice_segments(const std::vector<Cubic>& segments, double splice_threshold,
                                   uint32_t max_iterations) {
    std::vector<std::optional<Turn>> turn = turns(segments);
    std::vector<Cubic> out;
    for (size_t first = 0; first < segments.size();) {
        Cubic joined = segments[first];
        size_t last = first;
        if (turn[first]) {
            double turning = turn[first]->angle;
            Samples samples;
            samples.add(segments[first]);
            while (last + 1 < segments.size() && segments[last + 1].smooth_start && turn[last + 1]) {
                turning += turn[last + 1]->angle;
                if (turning > splice_threshold) break;
                samples.add(segments[last + 1]);
                auto longer = fit_run(samples, segments[first].p0, segments[last + 1].p3, turn[first]->start,
                                      turn[last + 1]->end, max_iterations);
                if (!longer) break;
                joined = *longer;
                ++last;
            }
        }
        joined.smooth_start = segments[first].smooth_start;
        out.push_back(joined);
        first = last + 1;
    }
    return out;
}

}  // namespace cedar::trace
