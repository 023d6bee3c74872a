/*
 * Follows the border of a region from pixel corner to pixel corner, one unit step at a time.
 * Outlines and holes share one walker and differ only in starting corner and heading. The other
 * functions read the finished corner list as a ring, where each step runs from one entry to the
 * next and the last entry leads back to the first.
 */
#include "engine/trace/contours.h"

namespace cedar::trace {

namespace {

struct Walk {
    const Segmentation& seg;
    uint32_t region;

    bool inside(int32_t x, int32_t y) const {
        // Positions beyond the picture count as outside, so a region touching the picture's edge
        // still gets a closed border there.
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(seg.width) || y >= static_cast<int32_t>(seg.height)) {
            return false;
        }
        size_t i = size_t(y) * seg.width + size_t(x);
        // Without labels, any drawn pixel counts as inside and `region` is ignored.
        return seg.labels.empty() ? seg.drawn[i] != 0 : seg.labels[i] == region;
    }

    // The pixel whose corner `at` is, lying towards (sx, sy) (each -1 or +1).
    bool inside_towards(GridPoint at, int32_t sx, int32_t sy) const {
        return inside(sx < 0 ? at.x - 1 : at.x, sy < 0 ? at.y - 1 : at.y);
    }

    Contour run(GridPoint start, int32_t dx, int32_t dy) const {
        Contour contour;
        GridPoint at = start;
        // A corner where the region meets itself diagonally can be passed twice with different
        // headings, so the walk ends only when position and heading both match the start. A lone
        // pixel at (0, 0) yields (0, 0), (1, 0), (1, 1), (0, 1).
        const int32_t start_dx = dx, start_dy = dy;
        do {
            contour.push_back(at);
            at.x += dx;
            at.y += dy;
            // The right-hand normal of the heading on screen (y grows downwards).
            int32_t rx = -dy, ry = dx;
            bool ahead_right = inside_towards(at, dx + rx, dy + ry);
            bool ahead_left = inside_towards(at, dx - rx, dy - ry);
            // The right pixel decides first: if only the left one is inside, the contact is
            // diagonal and the walk still turns right.
            if (!ahead_right) {
                dx = rx, dy = ry;  // turn right
            } else if (ahead_left) {
                dx = -rx, dy = -ry;  // turn left
            }
        } while (at != start || dx != start_dx || dy != start_dy);
        return contour;
    }
};

}  // namespace

Contour trace_outline(const Segmentation& segmentation, uint32_t region) {
    uint32_t first = segmentation.first_pixel[region];
    GridPoint start{static_cast<int32_t>(first % segmentation.width), static_cast<int32_t>(first / segmentation.width)};
    return Walk{segmentation, region}.run(start, 1, 0);
}

Contour trace_hole(const Segmentation& segmentation, const HoleStart& hole) {
    // The top right corner of the hole's pixel, left heading: the pixel above it is then on the
    // right-hand side.
    GridPoint start{static_cast<int32_t>(hole.pixel % segmentation.width + 1),
                    static_cast<int32_t>(hole.pixel / segmentation.width)};
    return Walk{segmentation, hole.region}.run(start, -1, 0);
}

std::vector<uint8_t> later_outside(const Segmentation& segmentation, const Contour& outline,
                                   const std::vector<uint32_t>& rank, uint32_t region) {
    std::vector<uint8_t> later(outline.size(), 0);
    int32_t width = static_cast<int32_t>(segmentation.width), height = static_cast<int32_t>(segmentation.height);
    for (size_t i = 0; i < outline.size(); ++i) {
        GridPoint at = outline[i], next = outline[(i + 1) % outline.size()];
        int32_t dx = next.x - at.x, dy = next.y - at.y;
        // The outside lies to the left of the heading: towards (d - right normal).
        int32_t sx = dx + dy, sy = dy - dx;
        int32_t x = sx < 0 ? at.x - 1 : at.x, y = sy < 0 ? at.y - 1 : at.y;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        uint32_t other = segmentation.labels[size_t(y) * segmentation.width + size_t(x)];
        // `kNoRegion` must be ruled out before it could index `rank`.
        later[i] = other != kNoRegion && rank[other] > rank[region];
    }
    return later;
}

int64_t enclosed_area(const Contour& contour) {
    int64_t twice = 0;
    for (size_t i = 0; i < contour.size(); ++i) {
        const GridPoint& a = contour[i];
        const GridPoint& b = contour[(i + 1) % contour.size()];
        // Shoelace sum, widened before multiplying. With y growing downwards, clockwise comes out
        // positive: a lone pixel sums to 2, so its area is 1.
        twice += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    return twice / 2;
}

}  // namespace cedar::trace
