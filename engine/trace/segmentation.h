#pragma once
// Segmentation of the trace image into 4-connected regions of one colour each.

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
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

// Leaves new elements uninitialised. A label image is written whole, in parallel, as
// soon as it is made; zeroing it first would touch every page of it on one thread.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using LabelImage = std::vector<uint32_t, UninitializedAllocator<uint32_t>>;

struct Segmentation {
    uint32_t width = 0;
    uint32_t height = 0;
    LabelImage labels;  // region per pixel, kNoRegion where nothing is drawn
    // Instead of `labels` where no two regions share an edge: 1 on every region's pixels.
    // A walk along one region's boundary then never meets another region, so whether a
    // pixel is drawn at all tells it enough, at a quarter of the memory.
    std::vector<uint8_t> drawn;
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
// areas are not drawn. Small dark specks vanish and small light holes fill (they count
// in their region's area and are no holes; `drawn` leaves them out, which changes no
// boundary of any region).
Segmentation segment_binary(const RgbaImage& image, const BinarySegmentation& settings);

}  // namespace cedar::trace
