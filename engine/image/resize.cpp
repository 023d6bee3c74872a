// Separable resampling: a horizontal pass into an 8-bit intermediate, then a vertical
// pass, each parallel over rows. Weights are computed once per output column and row.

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

double lanczos3(double x) {
    return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// For each output position: the first input index, the number of inputs it reads and
// their weights (stored `taps` apart).
struct Weights {
    size_t taps = 0;
    std::vector<size_t> first;
    std::vector<size_t> count;
    std::vector<float> values;  // out_size * taps
};

Weights compute_weights(uint32_t in_size, uint32_t out_size, ResizeFilter filter) {
    double (*kernel)(double) = filter == ResizeFilter::Lanczos3 ? lanczos3 : catmull_rom;
    const double radius = filter == ResizeFilter::Lanczos3 ? 3.0 : 2.0;
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(scale, 1.0);  // a reduction widens the kernel
    const double support = radius * stretch;
    Weights w;
    w.taps = static_cast<size_t>(std::ceil(support)) * 2 + 1;
    w.first.resize(out_size);
    w.count.resize(out_size);
    w.values.assign(static_cast<size_t>(out_size) * w.taps, 0.0f);
    std::vector<double> raw(w.taps);
    for (uint32_t o = 0; o < out_size; ++o) {
        const double center = (o + 0.5) * scale;
        const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support + 0.5)));
        const int64_t hi = std::min<int64_t>(in_size, static_cast<int64_t>(std::floor(center + support + 0.5)));
        const size_t count = std::min(static_cast<size_t>(std::max<int64_t>(hi - lo, 0)), w.taps);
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

uint8_t to_byte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value + 0.5f);
}

template <int C>
void resample_rows(const uint8_t* src, uint32_t in_w, uint32_t rows, uint8_t* dst, uint32_t out_w,
                   const Weights& w) {
#pragma omp parallel for schedule(static) if (static_cast<uint64_t>(rows) * out_w > 16384)
    for (int64_t y = 0; y < static_cast<int64_t>(rows); ++y) {
        const uint8_t* in = src + static_cast<size_t>(y) * in_w * C;
        uint8_t* out = dst + static_cast<size_t>(y) * out_w * C;
        for (uint32_t x = 0; x < out_w; ++x) {
            const float* weights = &w.values[x * w.taps];
            const uint8_t* p = in + w.first[x] * C;
            const size_t count = w.count[x];
            float acc[C] = {};
            for (size_t k = 0; k < count; ++k)
                for (int c = 0; c < C; ++c) acc[c] += weights[k] * p[k * C + c];
            for (int c = 0; c < C; ++c) out[x * C + c] = to_byte(acc[c]);
        }
    }
}

void resample_columns(const uint8_t* src, size_t row_len, uint8_t* dst, uint32_t out_h,
                      const Weights& w) {
#pragma omp parallel if (static_cast<uint64_t>(out_h) * row_len > 65536)
    {
        std::vector<float> acc(row_len);
#pragma omp for schedule(static)
        for (int64_t y = 0; y < static_cast<int64_t>(out_h); ++y) {
            const float* weights = &w.values[static_cast<size_t>(y) * w.taps];
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (size_t k = 0; k < w.count[y]; ++k) {
                const uint8_t* in = src + (w.first[y] + k) * row_len;
                const float weight = weights[k];
                for (size_t i = 0; i < row_len; ++i) acc[i] += weight * in[i];
            }
            uint8_t* out = dst + static_cast<size_t>(y) * row_len;
            for (size_t i = 0; i < row_len; ++i) out[i] = to_byte(acc[i]);
        }
    }
}

template <int C>
std::vector<uint8_t> resample(const std::vector<uint8_t>& src, uint32_t in_w, uint32_t in_h, uint32_t out_w,
                              uint32_t out_h, ResizeFilter filter) {
    std::vector<uint8_t> wide;
    const std::vector<uint8_t>* rows = &src;
    if (out_w != in_w) {
        wide.resize(static_cast<size_t>(out_w) * in_h * C);
        resample_rows<C>(src.data(), in_w, in_h, wide.data(), out_w, compute_weights(in_w, out_w, filter));
        rows = &wide;
    }
    if (out_h == in_h) return rows == &src ? src : std::move(wide);
    std::vector<uint8_t> out(static_cast<size_t>(out_w) * out_h * C);
    resample_columns(rows->data(), static_cast<size_t>(out_w) * C, out.data(), out_h,
                     compute_weights(in_h, out_h, filter));
    return out;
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
        return fail("resize image: not enough memory for " + std::to_string(width) + " x " + std::to_string(height));
    } catch (const std::length_error&) {
        return fail("resize image: not enough memory for " + std::to_string(width) + " x " + std::to_string(height));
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
