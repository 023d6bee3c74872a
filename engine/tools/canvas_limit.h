#pragma once
// The largest picture a tools operation may make. Canvas sizes come from request numbers
// (margins, offsets, padding, target sizes) and are computed in 64 bits, then checked here
// before anything is allocated, so a request can neither wrap a size nor exhaust memory.

#include <cstdint>
#include <string_view>

#include "common/error.h"

namespace cedar {

// 2^28 pixels (16384 x 16384): 1 GiB as RGBA.
inline constexpr uint64_t kMaxCanvasPixels = uint64_t{1} << 28;

struct CanvasSize {
    uint32_t width;
    uint32_t height;
};

// The size as 32-bit sides, or an error naming `operation` when either side exceeds 32 bits
// or the area exceeds kMaxCanvasPixels.
Result<CanvasSize> checked_canvas_size(uint64_t width, uint64_t height, std::string_view operation);

}  // namespace cedar
