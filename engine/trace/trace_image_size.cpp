#include <algorithm>
#include <cmath>

#include "engine/image/image.h"
#include "engine/trace/trace.h"

namespace cedar {

TraceSize trace_size(uint32_t width, uint32_t height) {
    uint32_t longest = std::max(width, height);
    if (longest <= kTraceMaxSide) return {width, height};
    float scale = static_cast<float>(kTraceMaxSide) / static_cast<float>(longest);
    auto side = [scale](uint32_t length) {
        // Both products stay within 1..2048, so the conversion cannot overflow.
        float scaled = std::round(static_cast<float>(length) * scale);
        return std::max<uint32_t>(1, static_cast<uint32_t>(scaled));
    };
    return {side(width), side(height)};
}

Result<RgbaImage> cap_trace_image(const RgbaImage& image) {
    TraceSize size = trace_size(image.width, image.height);
    // An empty picture is traced as it is, so that it is reported as empty.
    bool empty = image.width == 0 || image.height == 0;
    if (empty || (size.width == image.width && size.height == image.height)) return image;
    return TRY_CTX(resize_image(image, size.width, size.height, ResizeFilter::Lanczos3), "resize for tracing");
}

}  // namespace cedar
