// Separable resampling: a horizontal and a vertical pass through an 8-bit intermediate,
// in the order that costs less, each parallel over rows. Weights are computed once per
// output column and row.

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/image/image.h"

namespace cedar {
namespace {

constexpr double kPi = 3.14159265358979323846;

double catmull_rom(double x) {
    x = std::fabs(x);
    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= kPi;
    return std::sin(x) / x;
}

double lanczos3(double x) { return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// For each output position: the first input index, the number of inputs it reads and
// their weights. Rows of weights are `taps` apart, a multiple of kTapBlock, and
// zero-padded, so the filter loops run over whole blocks.
constexpr size_t kTapBlock = 8;

struct Weights {
    size_t taps = 0;
    std::vector<size_t> first;
    std::vector<size_t> count;
    std::vector<float> values;  // out_size * taps

    size_t blocks_of(size_t o) const { return (count[o] + kTapBlock - 1) / kTapBlock; }
};

Weights compute_weights(uint32_t in_size, uint32_t out_size, ResizeFilter filter) {
    double (*kernel)(double) = filter == ResizeFilter::Lanczos3 ? lanczos3 : catmull_rom;
    const double radius = filter == ResizeFilter::Lanczos3 ? 3.0 : 2.0;
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(scale, 1.0);  // a reduction widens the kernel
    const double support = radius * stretch;
    const size_t reach = static_cast<size_t>(std::ceil(support)) * 2 + 1;
    Weights w;
    w.taps = (reach + kTapBlock - 1) / kTapBlock * kTapBlock;
    w.first.resize(out_size);
    w.count.resize(out_size);
    w.values.assign(static_cast<size_t>(out_size) * w.taps, 0.0f);
    std::vector<double> raw(reach);
    for (uint32_t o = 0; o < out_size; ++o) {
        const double center = (o + 0.5) * scale;
        const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support + 0.5)));
        const int64_t hi = std::min<int64_t>(in_size, static_cast<int64_t>(std::floor(center + support + 0.5)));
        const size_t count = std::min(static_cast<size_t>(std::max<int64_t>(hi - lo, 0)), reach);
        double sum = 0.0;
        for (size_t k = 0; k < count; ++k) {
            raw[k] = kernel((static_cast<double>(lo + k) + 0.5 - center) / stretch);
            sum += raw[k];
        }
        w.first[o] = static_cast<size_t>(lo);
        w.count[o] = count;
        float* dst = &w.values[o * w.taps];
        // Renormalising over the existing pixels keeps edges exact (a flat image stays flat).
        for (size_t k = 0; k < count; ++k) dst[k] = static_cast<float>(sum != 0.0 ? raw[k] / sum : 0.0);
    }
    return w;
}

// The weights of the horizontal pass repeated for each channel, so that one output
// pixel is a plain dot product of two float runs.
std::vector<float> spread_over_channels(const Weights& w, int channels) {
    std::vector<float> spread(w.values.size() * channels);
    for (size_t i = 0; i < w.values.size(); ++i)
        for (int c = 0; c < channels; ++c) spread[i * channels + c] = w.values[i];
    return spread;
}

// Rounded and clamped, in 32-bit integers so that it vectorises. A sum is at most a few
// times 255 in size (the weights add up to one), far inside the integer range.
inline uint8_t to_byte(float value) {
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(value + 0.5f), 0, 255));
}

// One row through the horizontal filter. The row is widened to floats once, since each
// input sample feeds several outputs; it ends in kTapBlock zero pixels for the padded taps.
template <int C>
[[gnu::always_inline]] inline void filter_row(const uint8_t* in, float* wide, uint32_t in_w, uint8_t* out,
                                              uint32_t out_w, const Weights& w, const float* spread) {
    // One block of taps a step, in independent lanes, so the adds do not wait on each other.
    constexpr int kLanes = static_cast<int>(kTapBlock) * C;
    for (size_t i = 0; i < static_cast<size_t>(in_w) * C; ++i) wide[i] = in[i];
    for (uint32_t x = 0; x < out_w; ++x) {
        const float* weights = spread + x * w.taps * C;
        const float* p = wide + w.first[x] * C;
        float acc[kLanes] = {};
        const size_t n = w.blocks_of(x) * kTapBlock * C;
        for (size_t i = 0; i < n; i += kLanes)
            for (int j = 0; j < kLanes; ++j) acc[j] += weights[i + j] * p[i + j];
        // Fold the lanes to one vector's width first where channels repeat within it.
        constexpr int kFold = 8 % C == 0 ? 8 : kLanes;
        float folded[kFold] = {};
        for (int b = 0; b < kLanes; b += kFold)
            for (int j = 0; j < kFold; ++j) folded[j] += acc[b + j];
        for (int c = 0; c < C; ++c) {
            float sum = 0.0f;
            for (int j = c; j < kFold; j += C) sum += folded[j];
            out[x * C + c] = to_byte(sum);
        }
    }
}

// The hot loops are built for AVX2 too and chosen at run time.
[[gnu::target_clones("avx2", "default")]] void filter_row_1(const uint8_t* in, float* wide, uint32_t in_w, uint8_t* out,
                                                            uint32_t out_w, const Weights& w, const float* spread) {
    filter_row<1>(in, wide, in_w, out, out_w, w, spread);
}
[[gnu::target_clones("avx2", "default")]] void filter_row_3(const uint8_t* in, float* wide, uint32_t in_w, uint8_t* out,
                                                            uint32_t out_w, const Weights& w, const float* spread) {
    filter_row<3>(in, wide, in_w, out, out_w, w, spread);
}
[[gnu::target_clones("avx2", "default")]] void filter_row_4(const uint8_t* in, float* wide, uint32_t in_w, uint8_t* out,
                                                            uint32_t out_w, const Weights& w, const float* spread) {
    filter_row<4>(in, wide, in_w, out, out_w, w, spread);
}

// One output row of the vertical filter: whole input rows weighted and summed, a strip
// of kStrip samples at a time so that the sums stay in registers over all the taps.
constexpr size_t kStrip = 32;

[[gnu::target_clones("avx2", "default")]] void filter_rows(const uint8_t* src, size_t row_len, const float* weights,
                                                           size_t first, size_t count, uint8_t* out) {
    const uint8_t* rows = src + first * row_len;
    size_t i0 = 0;
    for (; i0 + kStrip <= row_len; i0 += kStrip) {
        float acc[kStrip] = {};
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* in = rows + k * row_len + i0;
            for (size_t j = 0; j < kStrip; ++j) acc[j] += weights[k] * in[j];
        }
        for (size_t j = 0; j < kStrip; ++j) out[i0 + j] = to_byte(acc[j]);
    }
    for (size_t i = i0; i < row_len; ++i) {
        float acc = 0.0f;
        for (size_t k = 0; k < count; ++k) acc += weights[k] * rows[k * row_len + i];
        out[i] = to_byte(acc);
    }
}

template <int C>
void resample_rows(const uint8_t* src, uint32_t in_w, uint32_t rows, uint8_t* dst, uint32_t out_w, const Weights& w) {
    auto* filter = C == 1 ? filter_row_1 : C == 3 ? filter_row_3 : filter_row_4;
    const std::vector<float> spread = spread_over_channels(w, C);
#pragma omp parallel if (static_cast <uint64_t>(rows) * out_w > 16384)
    {
        std::vector<float> wide((static_cast<size_t>(in_w) + kTapBlock) * C, 0.0f);
#pragma omp for schedule(dynamic, 8)
        for (int64_t y = 0; y < static_cast<int64_t>(rows); ++y)
            filter(src + static_cast<size_t>(y) * in_w * C, wide.data(), in_w, dst + static_cast<size_t>(y) * out_w * C,
                   out_w, w, spread.data());
    }
}

void resample_columns(const uint8_t* src, size_t row_len, uint8_t* dst, uint32_t out_h, const Weights& w) {
#pragma omp parallel for schedule(dynamic, 8) if (static_cast <uint64_t>(out_h) * row_len > 65536)
    for (int64_t y = 0; y < static_cast<int64_t>(out_h); ++y)
        filter_rows(src, row_len, &w.values[static_cast<size_t>(y) * w.taps], w.first[y], w.count[y],
                    dst + static_cast<size_t>(y) * row_len);
}

template <int C>
std::vector<uint8_t> horizontal_pass(const std::vector<uint8_t>& src, uint32_t in_w, uint32_t rows, uint32_t out_w,
                                     const Weights& w) {
    std::vector<uint8_t> out(static_cast<size_t>(out_w) * rows * C);
    resample_rows<C>(src.data(), in_w, rows, out.data(), out_w, w);
    return out;
}

std::vector<uint8_t> vertical_pass(const std::vector<uint8_t>& src, size_t row_len, uint32_t out_h, const Weights& w) {
    std::vector<uint8_t> out(row_len * out_h);
    resample_columns(src.data(), row_len, out.data(), out_h, w);
    return out;
}

// The pass that shrinks more goes first when that saves work; a horizontal multiply-add
// costs about twice a vertical one (the vertical pass streams whole rows).
bool columns_first(uint32_t in_w, uint32_t in_h, uint32_t out_w, uint32_t out_h, const Weights& wx, const Weights& wy) {
    const double rows_then_columns = 2.0 * in_h * out_w * wx.taps + 1.0 * out_h * out_w * wy.taps;
    const double columns_then_rows = 1.0 * out_h * in_w * wy.taps + 2.0 * out_h * out_w * wx.taps;
    return columns_then_rows < rows_then_columns;
}

template <int C>
std::vector<uint8_t> resample(const std::vector<uint8_t>& src, uint32_t in_w, uint32_t in_h, uint32_t out_w,
                              uint32_t out_h, ResizeFilter filter) {
    if (out_w == in_w && out_h == in_h) return src;
    const size_t in_row = static_cast<size_t>(in_w) * C, out_row = static_cast<size_t>(out_w) * C;
    if (out_w == in_w) return vertical_pass(src, in_row, out_h, compute_weights(in_h, out_h, filter));
    const Weights wx = compute_weights(in_w, out_w, filter);
    if (out_h == in_h) return horizontal_pass<C>(src, in_w, in_h, out_w, wx);
    const Weights wy = compute_weights(in_h, out_h, filter);
    if (columns_first(in_w, in_h, out_w, out_h, wx, wy))
        return horizontal_pass<C>(vertical_pass(src, in_row, out_h, wy), in_w, out_h, out_w, wx);
    return vertical_pass(horizontal_pass<C>(src, in_w, in_h, out_w, wx), out_row, out_h, wy);
}

std::unexpected<Error> no_memory_for(uint32_t width, uint32_t height) {
    return fail("resize image: not enough memory for " + std::to_string(width) + " x " + std::to_string(height));
}

template <int C, class Image>
Result<Image> resize_any(const Image& image, uint32_t width, uint32_t height, ResizeFilter filter) {
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
        return fail("resize image: cannot resize " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " to " + std::to_string(width) + " x " + std::to_string(height));
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * C)
        return fail("resize image: the pixel buffer does not match the image size");
    try {
        return Image{width, height, resample<C>(image.pixels, image.width, image.height, width, height, filter)};
    } catch (const std::bad_alloc&) {
        return no_memory_for(width, height);
    } catch (const std::length_error&) {  // a size beyond what a vector can hold
        return no_memory_for(width, height);
    }
}

}  // namespace

Result<GrayImage> resize_image(const GrayImage& image, uint32_t width, uint32_t height, ResizeFilter filter) {
    return resize_any<1>(image, width, height, filter);
}

Result<RgbImage> resize_image(const RgbImage& image, uint32_t width, uint32_t height, ResizeFilter filter) {
    return resize_any<3>(image, width, height, filter);
}

Result<RgbaImage> resize_image(const RgbaImage& image, uint32_t width, uint32_t height, ResizeFilter filter) {
    return resize_any<4>(image, width, height, filter);
}

}  // namespace cedar
