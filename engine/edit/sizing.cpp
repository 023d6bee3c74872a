/*
 * Derives picture sizes in double precision and then snaps them to the grid each use needs:
 * multiples of 16 for the working size, of 32 for the vision picture.
 */
#include "engine/edit/sizing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/numeric.h"
#include "engine/edit/edit.h"

namespace cedar {
namespace {

uint32_t round_side(double value) { return round_to<uint32_t>(value); }  // NaN gives 0

// Clearing the low four bits rounds down: 1000 becomes 992, while 7 would become 0 and is raised
// to 16.
uint32_t multiple_of_16(uint32_t side) { return std::max(side & ~uint32_t{15}, uint32_t{16}); }

}  // namespace

Result<Size> working_size(uint32_t width, uint32_t height, std::optional<uint32_t> max_size) {
    const uint32_t long_side = max_size.value_or(std::max(width, height));
    const double l = long_side;
    Size size;
    if (height >= width) {
        size = {round_side(static_cast<double>(width) * l / height), long_side};
    } else {
        // For 1920x1080 and a maximum of 1000 the height is 1080 * 1000 / 1920 = 562.5, and the
        // result ends as 992x560.
        size = {long_side, round_side(static_cast<double>(height) * l / width)};
    }
    size = {multiple_of_16(size.width), multiple_of_16(size.height)};
    // The product is taken in 64 bits, as 65536 * 65536 would wrap to 0 in 32 and pass.
    if (uint64_t{size.width} * size.height > kMaxEditPixels) {
        return fail("working size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                    " is above the limit of " + std::to_string(kMaxEditPixels) + " pixels");
    }
    return size;
}

Size capped_vision_size(uint32_t width, uint32_t height, uint32_t cap) {
    const uint32_t long_side = std::max(width, height);
    if (cap == 0 || long_side <= cap) return {width, height};
    const double s = static_cast<double>(cap) / long_side;
    // A 10000x10 source capped at 384 has a short side of 0.384, which rounds to 0 and is raised
    // to 1.
    return {std::max(round_side(width * s), 1u), std::max(round_side(height * s), 1u)};
}

Size vision_block_size(Size vision) {
    const double hv = vision.height, wv = vision.width;
    const double pixels = static_cast<double>(uint64_t{vision.width} * vision.height);
    double hb = std::max(32.0, std::round(hv * 0.03125) * 32.0);
    double wb = std::max(32.0, std::round(wv * 0.03125) * 32.0);
    // Rounding down after the shrink keeps the product under the limit: 8000x4000 becomes
    // 5792x2880.
    if (hb * wb > 16777216.0) {
        const double beta = std::sqrt(pixels / 16777216.0);
        hb = std::floor(hv / beta * 0.03125) * 32.0;
        wb = std::floor(wv / beta * 0.03125) * 32.0;
    } else if (hb * wb < 65536.0) {
        // Rounding up after the enlargement keeps the product above the minimum: 200x100 becomes
        // 384x192.
        const double beta = std::sqrt(65536.0 / pixels);
        hb = std::ceil(hv * beta * 0.03125) * 32.0;
        wb = std::ceil(wv * beta * 0.03125) * 32.0;
    }
    return {saturating_cast<uint32_t>(wb), saturating_cast<uint32_t>(hb)};
}

}  // namespace cedar
