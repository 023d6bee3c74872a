/*
 * Cuts a uniform frame off an image. The border colour comes from the corners; rows are then
 * scanned inward from top and bottom, and columns from both sides within the rows that remain. The
 * result is the smallest rectangle holding every pixel that differs from the border beyond the
 * tolerance. An image that is all border comes back whole.
 */
#include <array>
#include <cstdlib>
#include <utility>

#include "engine/tools/compositing.h"
#include "engine/tools/operations.h"

namespace cedar {
namespace {

// The limit is inclusive and applies to each channel separately, alpha too: at tolerance 12, 200
// matches 212 but not 213.
bool matches(Color p, Color q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
           std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

// The corner colour most corners match; on a tie the later corner wins.
Color border_colour(const RgbaImage& image, int tolerance) {
    // Needs a non-empty image, since a width or height of zero would wrap around; apply_trim
    // returns before that.
    const uint32_t w = image.width - 1;
    const uint32_t h = image.height - 1;
    const std::array<Color, 4> corners{pixel_at(image, 0, 0), pixel_at(image, w, 0), pixel_at(image, 0, h),
                                       pixel_at(image, w, h)};
    Color best = corners[0];
    int best_count = 0;
    // Each corner also counts itself. Corners A, A, B, C with no near matches score 2, 2, 1, 1, so
    // A is chosen.
    for (Color corner : corners) {
        int count = 0;
        for (Color other : corners) count += matches(corner, other, tolerance) ? 1 : 0;
        if (count >= best_count) {
            best = corner;
            best_count = count;
        }
    }
    return best;
}

// Keeps a reference to the image, so the image must stay in place until the last scan is done.
class BorderScan {
public:
    BorderScan(const RgbaImage& image, int tolerance)
        : image_(image), tolerance_(tolerance), border_(border_colour(image, tolerance)) {}

    bool row_has_content(uint32_t y, uint32_t x0, uint32_t x1) const {
        for (uint32_t x = x0; x < x1; ++x) {
            if (!matches(pixel_at(image_, x, y), border_, tolerance_)) return true;
        }
        return false;
    }

    bool column_has_content(uint32_t x, uint32_t y0, uint32_t y1) const {
        for (uint32_t y = y0; y < y1; ++y) {
            if (!matches(pixel_at(image_, x, y), border_, tolerance_)) return true;
        }
        return false;
    }

private:
    const RgbaImage& image_;
    int tolerance_;
    Color border_;
};

}  // namespace

RgbaImage apply_trim(RgbaImage image, const Trim& trim) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    if (width == 0 || height == 0) return image;
    const BorderScan scan(image, trim.tolerance);
    uint32_t top = 0;
    while (top < height && !scan.row_has_content(top, 0, width)) ++top;
    if (top == height) return image;
    uint32_t bottom = height;
    while (bottom - 1 > top && !scan.row_has_content(bottom - 1, 0, width)) --bottom;
    // Rows outside [top, bottom) hold only border, so the columns need only these rows.
    uint32_t left = 0;
    while (!scan.column_has_content(left, top, bottom)) ++left;
    // The row at top holds a content pixel, which is why the left scan ends without a bound check
    // and at least one column remains.
    uint32_t right = width;
    while (right - 1 > left && !scan.column_has_content(right - 1, top, bottom)) --right;
    if (left == 0 && top == 0 && right == width && bottom == height) return image;
    return crop_rect(std::move(image), left, top, right - left, bottom - top);
}

}  // namespace cedar
