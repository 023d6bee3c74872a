#include "engine/tools/box_blur.h"

#include <algorithm>

namespace cedar {
namespace {

// One pass along `n` lines at once: line c holds in[k * stride + c] for k < length, so a
// horizontal pass is one line (n = 1, stride 1 after offsetting) and a vertical pass runs
// every column side by side. The sums of different lines never mix, so each line gets
// exactly the arithmetic of a pass of its own.
void box_pass(const float* in, float* out, uint64_t length, uint64_t stride, uint64_t n, uint64_t radius,
              std::vector<float>& sums) {
    sums.assign(n, 0.0f);
    const uint64_t first = std::min(length, radius);
    for (uint64_t k = 0; k < first; ++k) {
        for (uint64_t c = 0; c < n; ++c) sums[c] += in[k * stride + c];
    }
    uint64_t count = first;
    for (uint64_t k = 0; k < length; ++k) {
        const bool enters = k + radius < length;
        if (enters) {
            for (uint64_t c = 0; c < n; ++c) sums[c] += in[(k + radius) * stride + c];
            ++count;
        }
        const float divisor = static_cast<float>(count);
        for (uint64_t c = 0; c < n; ++c) out[k * stride + c] = sums[c] / divisor;
        if (k >= radius) {
            for (uint64_t c = 0; c < n; ++c) sums[c] -= in[(k - radius) * stride + c];
            --count;
        }
    }
}

void horizontal_pass(const float* in, float* out, uint32_t width, uint32_t height, uint64_t radius) {
#pragma omp parallel
    {
        std::vector<float> sums;
#pragma omp for schedule(static)
        for (int64_t y = 0; y < int64_t{height}; ++y) {
            const uint64_t row = static_cast<uint64_t>(y) * width;
            box_pass(in + row, out + row, width, 1, 1, radius, sums);
        }
    }
}

void vertical_pass(const float* in, float* out, uint32_t width, uint32_t height, uint64_t radius) {
    constexpr int64_t kBand = 256;  // columns a thread carries side by side
    const int64_t bands = (int64_t{width} + kBand - 1) / kBand;
#pragma omp parallel
    {
        std::vector<float> sums;
#pragma omp for schedule(static)
        for (int64_t band = 0; band < bands; ++band) {
            const int64_t x0 = band * kBand;
            const uint64_t n = static_cast<uint64_t>(std::min(kBand, int64_t{width} - x0));
            box_pass(in + x0, out + x0, height, width, n, radius, sums);
        }
    }
}

}  // namespace

void box_blur_three_rounds(std::vector<float>& plane, std::vector<float>& scratch, uint32_t width, uint32_t height,
                           uint64_t radius) {
    scratch.resize(plane.size());
    for (int round = 0; round < 3; ++round) {
        horizontal_pass(plane.data(), scratch.data(), width, height, radius);
        vertical_pass(scratch.data(), plane.data(), width, height, radius);
    }
}

}  // namespace cedar
