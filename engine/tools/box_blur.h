#pragma once
// The shadow's blur: three rounds of a horizontal then a vertical box pass over a float
// plane, each output the mean of the inputs within `radius` clipped to the line, kept
// with running single-precision sums in a fixed order so every result is reproducible.

#include <cstdint>
#include <vector>

namespace cedar {

// Blurs `plane` (width x height, row-major) in place; `scratch` is resized as needed.
void box_blur_three_rounds(std::vector<float>& plane, std::vector<float>& scratch, uint32_t width, uint32_t height,
                           uint64_t radius);

}  // namespace cedar
