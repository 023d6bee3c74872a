#pragma once
// Segmentation of the trace image into 4-connected regions of one colour each.

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/trace/trace.h"

namespace cedar::trace {

inline constexpr uint32_t kNoRegion = std::numeric_limits<uint32_t>::max();

// The most pixels the tracer takes (4096 x 4096, four times the largest trace image),
// so that a region's colour sums fit 32 bits.
inline constexpr uint64_t kMaxTracePixels = uint64_t{1} << 24;

// An enclosed area inside a region that is not drawn: its first pixel in scan order,
// whose upper neighbour belongs to `region`.
struct HoleStart {
    uint32_t region = 0;
    uint32_t pixel = 0;
};

struct Segmentation {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> labels;  // region per pixel, kNoRegion where nothing is drawn
    std::vector<Rgb> colors;       // per region
    std::vector<uint64_t> areas;   // pixels per region
    std::vector<uint32_t> first_pixel;
    std::vector<HoleStart> holes;  // only where undrawn areas lie inside regions

    uint32_t region_count() const { return static_cast<uint32_t>(colors.size()); }
};

// Colour clustering covering the whole picture: pixels of equal colour (low bits
// ignored) form regions, similar neighbours merge, small regions join their closest
// neighbour.
Segmentation segment_colors(const RgbaImage& image, const ColorClustering& settings);

// Black regions where the integer mean of R, G and B is below the threshold; light
// areas are not drawn. Small dark specks vanish and small light holes fill.
Segmentation segment_binary(const RgbaImage& image, const BinarySegmentation& settings);

}  // namespace cedar::trace
