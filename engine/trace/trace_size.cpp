/*
 * Works out the size a picture is traced at, shrinking it in proportion when its longer side is
 * over the limit.
 */
#include <algorithm>
#include <cmath>

#include "engine/trace/trace.h"

namespace cedar {

TraceSize trace_size(uint32_t width, uint32_t height) {
    uint32_t longest = std::max(width, height);
    if (longest <= kTraceMaxSide) return {width, height};
    float scale = static_cast<float>(kTraceMaxSide) / static_cast<float>(longest);
    auto side = [scale](uint32_t length) {
        // Both products stay within 0..2048, so the conversion cannot overflow.
        float scaled = std::round(static_cast<float>(length) * scale);
        // A thin side can round to nothing: 1 x 5000 gives 0.41, and without the minimum the
        // picture would have no width.
        return std::max<uint32_t>(1, static_cast<uint32_t>(scaled));
    };
    return {side(width), side(height)};
}

}  // namespace cedar
