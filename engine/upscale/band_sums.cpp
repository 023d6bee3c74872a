#include "engine/upscale/band_sums.h"

#include <algorithm>

namespace cedar {
namespace {

// round_to<uint8_t>(sum / max(weight, 0.000001) * 255) in a form that vectorises, with
// the same bytes: a mean outside 0..1 gives 0 or 255, not-a-number gives 0, halves round
// away from zero. `v - whole` is exact, so the comparison sees the true fraction.
inline uint8_t mean_byte(float sum, float weight) {
    const float v = std::min(std::max(0.0f, sum / std::max(weight, 0.000001f) * 255.0f), 255.0f);
    const auto whole = static_cast<int32_t>(v);
    return static_cast<uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// The hot loops are built for AVX2 too and chosen at run time.
[[gnu::target_clones("avx2", "default")]] void add_run(float* to, const float* from, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] += from[i];
}

// Three planes of sums over one weight row, to three planes of bytes.
[[gnu::target_clones("avx2", "default")]] void means_to_bytes(const float* sums, const float* weights, uint8_t* bytes,
                                                              size_t width) {
    for (size_t k = 0; k < 3; ++k) {
        for (size_t x = 0; x < width; ++x) bytes[k * width + x] = mean_byte(sums[k * width + x], weights[x]);
    }
}

}  // namespace

void BandSums::hold_rows_to(uint32_t end) {
    if (end <= first_ + held_) return;
    held_ = end - first_;
    // Grown only when a row of tiles reaches further than any before; new rows are zeros.
    if (sums_.size() < size_t{held_} * width_ * 3) sums_.resize(size_t{held_} * width_ * 3);
}

void BandSums::add(uint64_t left, uint64_t top, const TileOutput& out) {
    const auto rows = static_cast<uint32_t>(std::min<uint64_t>(out.height, height_ - top));
    const auto cols = static_cast<uint32_t>(std::min<uint64_t>(out.width, width_ - left));
    const auto x = static_cast<uint32_t>(left), y = static_cast<uint32_t>(top);
    hold_rows_to(y + rows);
    reaches_.push_back({x, y, x + cols, y + rows});
    const size_t plane = size_t{out.height} * out.width;
    const float* values = out.values().data();
    // Plane by plane, so that each add runs along two contiguous rows.
    for (uint32_t r = 0; r < rows; ++r) {
        float* sums = sums_of(y + r) + x;
        for (size_t k = 0; k < 3; ++k) add_run(sums + k * width_, values + k * plane + size_t{r} * out.width, cols);
    }
}

void BandSums::count_weights(uint32_t row) {
    weights_.assign(width_, 0.0f);
    for (const Reach& reach : reaches_) {
        if (row < reach.top || row >= reach.bottom) continue;
        for (uint32_t x = reach.left; x < reach.right; ++x) weights_[x] += 1.0f;
    }
}

void BandSums::finish_row(uint32_t row, uint8_t* out, size_t pixel_stride) {
    count_weights(row);
    bytes_.resize(size_t{width_} * 3);
    const uint8_t* bytes = bytes_.data();
    const size_t width = width_;
    means_to_bytes(sums_of(row), weights_.data(), bytes_.data(), width);
    for (size_t x = 0; x < width; ++x) {
        for (size_t k = 0; k < 3; ++k) out[x * pixel_stride + k] = bytes[k * width + x];
    }
}

void BandSums::finish_rows(uint32_t end, uint8_t* out, size_t pixel_stride) {
    hold_rows_to(end);  // a row no tile reached has weight 0 and gives 0
    const uint32_t count = end - first_;
    for (uint32_t r = 0; r < count; ++r) finish_row(first_ + r, out + size_t{r} * width_ * pixel_stride, pixel_stride);
    const auto done = sums_.begin() + static_cast<ptrdiff_t>(size_t{count} * width_ * 3);
    const auto held = sums_.begin() + static_cast<ptrdiff_t>(size_t{held_} * width_ * 3);
    std::fill(std::copy(done, held, sums_.begin()), held, 0.0f);
    std::erase_if(reaches_, [end](const Reach& reach) { return reach.bottom <= end; });
    first_ = end;
    held_ -= count;
}

}  // namespace cedar
