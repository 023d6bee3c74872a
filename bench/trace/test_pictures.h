#pragma once
// Deterministic pictures for the tracing benchmarks.

#include <cstdint>

#include "engine/image/image_types.h"

namespace cedar::bench {

// A black line drawing on white (rings, strokes, dots and blocks of "text"), hard edges.
RgbaImage line_drawing(uint32_t width, uint32_t height);

// Smooth shading, soft shapes and fine grain, like a photograph.
RgbaImage photo_like(uint32_t width, uint32_t height);

}  // namespace cedar::bench
