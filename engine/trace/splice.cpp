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

// Unit tangents leaving the start and arriving at the end; nullopt for a degenerate
// segment.
std::optional<std::pair<Point, Point>> tangents(const Cubic& c) {
    Point start = c.p1 - c.p0, end = c.p3 - c.p2;
    if (norm(start) < 1e-9) start = c.p2 - c.p0;
    if (norm(end) < 1e-9) end = c.p3 - c.p1;
    if (norm(start) < 1e-9 || norm(end) < 1e-9) return std::nullopt;
    return std::pair{(1 / norm(start)) * start, (1 / norm(end)) * end};
}

// Points along a run of segments with their chord-length parameters, 0 to 1, and the
// per-point work arrays of a fit. Coordinates are kept as separate x and y arrays so that
// the per-point steps of a fit run as vector code.
struct Run {
    std::span<const double> xs, ys;
    std::vector<double> params;
    // Per point: the curve's offset from it at its parameter.
    std::vector<double> dx, dy;
    // Per point: the terms that fit_handles sums.
    std::vector<double> a11, a12, a22, r1, r2;

    size_t size() const { return params.size(); }
    Point point(size_t i) const { return {xs[i], ys[i]}; }
};

// The samples of a run of segments that grows by one segment at a time: a run is tried
// once for every segment it could take, so each segment is sampled only once.
class Samples {
public:
    void add(const Cubic& segment) {
        if (xs_.empty()) {
            xs_.push_back(segment.p0.x);
            ys_.push_back(segment.p0.y);
            lengths_.push_back(0);
        }
        for (int k = 1; k <= kSamplesPerSegment; ++k) {
            const Point p = at(segment, double(k) / kSamplesPerSegment);
            const Point before{xs_.back(), ys_.back()};
            xs_.push_back(p.x);
            ys_.push_back(p.y);
            lengths_.push_back(lengths_.back() + norm(p - before));
        }
    }

    // The run's points with their chord-length parameters, in `run` (kept from fit to fit).
    void start(Run& run) const {
        run.xs = xs_;
        run.ys = ys_;
        run.params.resize(lengths_.size());
        const double total = lengths_.back();
        for (size_t i = 0; i < lengths_.size(); ++i) run.params[i] = lengths_[i] / total;
    }

private:
    std::vector<double> xs_, ys_;
    std::vector<double> lengths_;  // along the polyline from the first point
};

// The hot per-point loops are built for AVX2 too and chosen at run time; floating-point
// contraction stays off, so both builds give the same bits.
#define CEDAR_PER_POINT [[gnu::target_clones("avx2", "default")]]

// The terms of the normal equations of fit_handles, point by point, into five planes of
// `n` values each. Plain restricted pointers, so that the loop runs as vector code.
CEDAR_PER_POINT void handle_terms(size_t n, const double* __restrict params, const double* __restrict xs,
                                  const double* __restrict ys, double* __restrict a11, double* __restrict a12,
                                  double* __restrict a22, double* __restrict r1, double* __restrict r2, Point p0,
                                  Point p3, Point t0, Point t1) {
    for (size_t i = 0; i < n; ++i) {
        const double u = params[i], s = 1 - u;
        const double b0 = s * s * s, b1 = 3 * s * s * u, b2 = 3 * s * u * u, b3 = u * u * u;
        const double a1x = b1 * t0.x, a1y = b1 * t0.y, a2x = (-b2) * t1.x, a2y = (-b2) * t1.y;
        const double restx = xs[i] - ((b0 + b1) * p0.x + (b2 + b3) * p3.x);
        const double resty = ys[i] - ((b0 + b1) * p0.y + (b2 + b3) * p3.y);
        a11[i] = a1x * a1x + a1y * a1y;
        a12[i] = a1x * a2x + a1y * a2y;
        a22[i] = a2x * a2x + a2y * a2y;
        r1[i] = a1x * restx + a1y * resty;
        r2[i] = a2x * restx + a2y * resty;
    }
}

// The cubic from p0 to p3 along the two tangents whose handle lengths fit the points
// best at their parameters (least squares).
Cubic fit_handles(Run& run, Point p0, Point p3, Point t0, Point t1) {
    const size_t n = run.size();
    for (auto* terms : {&run.a11, &run.a12, &run.a22, &run.r1, &run.r2}) terms->resize(n);
    handle_terms(n, run.params.data(), run.xs.data(), run.ys.data(), run.a11.data(), run.a12.data(), run.a22.data(),
                 run.r1.data(), run.r2.data(), p0, p3, t0, t1);
    // Summed in point order, one sum after the other as the terms come.
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (size_t i = 0; i < n; ++i) {
        c00 += run.a11[i], c01 += run.a12[i], c11 += run.a22[i];
        x0 += run.r1[i], x1 += run.r2[i];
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

// Each point's offset from the curve at its parameter, into run.dx and run.dy.
CEDAR_PER_POINT void offsets(Run& run, const Cubic& c) {
    const size_t n = run.size();
    run.dx.resize(n);
    run.dy.resize(n);
    const double* params = run.params.data();
    const double* xs = run.xs.data();
    const double* ys = run.ys.data();
    double* dx = run.dx.data();
    double* dy = run.dy.data();
    for (size_t i = 0; i < n; ++i) {
        const double t = params[i], s = 1 - t;
        const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
        dx[i] = (b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x) - xs[i];
        dy[i] = (b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y) - ys[i];
    }
}

// Whether a vector is no longer than the tolerance, decided as its length compared
// with it would decide; the root is taken only where the square leaves it open.
bool within_tolerance(Point v) {
    double length2 = dot(v, v);
    return length2 <= kTolerance * kTolerance || std::sqrt(length2) <= kTolerance;
}

// Whether every point lies within the tolerance of the curve at its parameter (the
// offsets of the last call of `offsets`).
bool fits_points(const Run& run) {
    for (size_t i = 0; i < run.size(); ++i) {
        if (!within_tolerance({run.dx[i], run.dy[i]})) return false;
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
    const size_t count = run.size() - 1;  // segments of the polyline
    const size_t start = std::min(count - 1, static_cast<size_t>(param * double(count)));
    auto near = [&](size_t i) { return within_tolerance(offset_from_segment(p, run.point(i), run.point(i + 1))); };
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

// One Newton step per point towards the parameter of its closest curve point, from the
// offsets of the last call of `offsets`.
CEDAR_PER_POINT void reparameterize(Run& run, const Cubic& c) {
    const size_t n = run.size();
    double* params = run.params.data();
    const double* dx = run.dx.data();
    const double* dy = run.dy.data();
    const Point e1 = c.p1 - c.p0, e2 = c.p2 - c.p1, e3 = c.p3 - c.p2;
    const Point f1 = c.p2 - 2 * c.p1 + c.p0, f2 = c.p3 - 2 * c.p2 + c.p1;
    for (size_t i = 0; i < n; ++i) {
        const double u = params[i], s = 1 - u;
        const double g1 = 3 * s * s, g2 = 6 * s * u, g3 = 3 * u * u;
        const double d1x = g1 * e1.x + g2 * e2.x + g3 * e3.x, d1y = g1 * e1.y + g2 * e2.y + g3 * e3.y;
        const double h1 = 6 * (1 - u), h2 = 6 * u;
        const double d2x = h1 * f1.x + h2 * f2.x, d2y = h1 * f1.y + h2 * f2.y;
        const double denominator = (d1x * d1x + d1y * d1y) + (dx[i] * d2x + dy[i] * d2y);
        const double moved = std::clamp(u - (dx[i] * d1x + dy[i] * d1y) / denominator, 0.0, 1.0);
        params[i] = std::abs(denominator) > 1e-12 ? moved : u;
    }
}

// The one cubic from p0 to p3 along the tangents t0 and t1 that follows the samples,
// if the fit settles within the iterations.
std::optional<Cubic> fit_run(const Samples& samples, Run& run, Point p0, Point p3, Point t0, Point t1,
                             uint32_t max_iterations) {
    samples.start(run);
    for (uint32_t iteration = 0;; ++iteration) {
        Cubic c = fit_handles(run, p0, p3, t0, t1);
        offsets(run, c);
        if (fits_points(run)) return stays_close(run, c) ? std::optional(c) : std::nullopt;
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
    Run run;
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
                auto longer = fit_run(samples, run, segments[first].p0, segments[last + 1].p3, turn[first]->start,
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
