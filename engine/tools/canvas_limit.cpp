/*
 * Refuses a canvas that is too large and otherwise narrows its sides to 32 bits. Exactly 16384 x
 * 16384 passes, 16385 x 16384 fails, and a zero side passes because its area is 0.
 */
#include "engine/tools/canvas_limit.h"

#include <limits>
#include <string>

namespace cedar {

Result<CanvasSize> checked_canvas_size(uint64_t width, uint64_t height, std::string_view operation) {
    constexpr uint64_t kMaxSide = std::numeric_limits<uint32_t>::max();
    // Sides first: both below 2^32, the product cannot wrap 64 bits.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxCanvasPixels) {
        return fail(std::string(operation) + ": a canvas of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels exceeds the limit of " + std::to_string(kMaxCanvasPixels) +
                    " pixels");
    }
    return CanvasSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

}  // namespace cedar
