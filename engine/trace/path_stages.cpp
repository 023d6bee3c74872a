/*
 * Cleans up a finished sub-path in place. One pass snaps the coordinates to hundredths; the other
 * rebuilds the command list, merging line points while it tracks the current point. Rounding first
 * lets points that fall on the same hundredth be recognised as repeats.
 */
#include "engine/trace/path_stages.h"

#include <cmath>

namespace cedar::trace {

namespace {

bool same_point(Point a, Point b) {
    return std::abs(a.x - b.x) <= 0.000001 && std::abs(a.y - b.y) <= 0.000001;
}

// Distance of p from the line through a and b (a != b).
double distance_to_line(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    return std::abs(dx * (p.y - a.y) - dy * (p.x - a.x)) / std::hypot(dx, dy);
}

// How many entries of `p` a command uses; the rest are left untouched by rounding.
int point_count(PathCommand::Kind kind) {
    switch (kind) {
        case PathCommand::Kind::move_to:
        case PathCommand::Kind::line_to: return 1;
        case PathCommand::Kind::cubic_to: return 3;
        case PathCommand::Kind::close: return 0;
    }
    return 0;
}

}  // namespace

void round_coordinates(SubPath& subpath) {
    for (PathCommand& command : subpath) {
        for (int i = 0; i < point_count(command.kind); ++i) {
            command.p[i].x = std::round(command.p[i].x * 100.0) / 100.0;
            command.p[i].y = std::round(command.p[i].y * 100.0) / 100.0;
        }
    }
}

void remove_redundant_line_points(SubPath& subpath) {
    using Kind = PathCommand::Kind;
    SubPath out;
    out.reserve(subpath.size());
    // `segment_start` is where the last kept line begins, and is read only when the last output
    // command is a line.
    Point current, start, segment_start;
    for (const PathCommand& command : subpath) {
        if (command.kind != Kind::line_to) {
            out.push_back(command);
            if (command.kind == Kind::move_to) current = start = command.p[0];
            else if (command.kind == Kind::cubic_to) current = command.p[2];
            else current = start;
            continue;
        }
        Point p = command.p[0];
        // `current` does not move here, so a run of tiny steps is measured from the same point and
        // is kept once it adds up.
        if (same_point(p, current)) continue;
        bool after_line = !out.empty() && out.back().kind == Kind::line_to;
        // The equality test comes first because `distance_to_line` needs two distinct points. From
        // (0, 0), lines to (5, 0) and (9, 0) become one line to (9, 0), with `segment_start` still
        // (0, 0).
        if (after_line && (same_point(p, segment_start) ||
                           distance_to_line(current, segment_start, p) < 0.0001)) {
            out.back().p[0] = p;
        } else {
            out.push_back(command);
            segment_start = current;
        }
        current = p;
    }
    subpath = std::move(out);
}

}  // namespace cedar::trace
