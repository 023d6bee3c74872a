// Separable resampling: a horizontal and a vertical pass through an 8-bit intermediate,
// in the order that costs less, parallel over rows. The passes are streamed: the
// intermediate is a row or a strip of rows a thread, never a whole picture. Weights are
// computed once per output column and row.

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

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
[[gnu::target("default")]] void filter_row_4(const uint8_t* in, float* wide, uint32_t in_w, uint8_t* out,
                                             uint32_t out_w, const Weights& w, const float* spread) {
    filter_row<4>(in, wide, in_w, out, out_w, w, spread);
}

// Four channels fill half a vector, so with AVX2 one pixel's sums are four vectors, folded
// in registers: the same products and sums, in the same order, as filter_row<4>, which the
// compiler would fold through memory.
[[gnu::target("avx2")]] void filter_row_4(const uint8_t* in, float* wide, uint32_t in_w, uint8_t* out, uint32_t out_w,
                                          const Weights& w, const float* spread) {
    for (size_t i = 0; i < static_cast<size_t>(in_w) * 4; ++i) wide[i] = in[i];
    const __m256 zero = _mm256_setzero_ps();
    for (uint32_t x = 0; x < out_w; ++x) {
        const float* weights = spread + x * w.taps * 4;
        const float* p = wide + w.first[x] * 4;
        __m256 acc[4] = {zero, zero, zero, zero};
        const size_t n = w.blocks_of(x) * kTapBlock * 4;
        for (size_t i = 0; i < n; i += 32)
            for (int v = 0; v < 4; ++v)
                acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(_mm256_loadu_ps(weights + i + 8 * v),
                                                             _mm256_loadu_ps(p + i + 8 * v)));
        __m256 folded = zero;
        for (int v = 0; v < 4; ++v) folded = _mm256_add_ps(folded, acc[v]);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(folded)),
                                      _mm256_extractf128_ps(folded, 1));
        // to_byte on four lanes: truncated after adding one half, then clamped.
        __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(sum, _mm_set1_ps(0.5f)));
        bytes = _mm_min_epi32(_mm_max_epi32(bytes, _mm_setzero_si128()), _mm_set1_epi32(255));
        bytes = _mm_packus_epi16(_mm_packus_epi32(bytes, bytes), bytes);
        const int32_t pixel = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + x * 4, &pixel, 4);
    }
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

// The horizontal filter for C channels with its weights spread over the channels.
template <int C>
struct RowFilter {
    const Weights& w;
    uint32_t in_w;
    uint32_t out_w;
    std::vector<float> spread = spread_over_channels(w, C);

    size_t in_row() const { return static_cast<size_t>(in_w) * C; }
    size_t out_row() const { return static_cast<size_t>(out_w) * C; }
    // The float row `run` widens an input row into, with the zeros the padded taps read.
    size_t wide_len() const { return in_row() + kTapBlock * C; }

    void run(const uint8_t* in, float* wide, uint8_t* out) const {
        if constexpr (C == 1)
            filter_row_1(in, wide, in_w, out, out_w, w, spread.data());
        else if constexpr (C == 3)
            filter_row_3(in, wide, in_w, out, out_w, w, spread.data());
        else
            filter_row_4(in, wide, in_w, out, out_w, w, spread.data());
    }
};

// What one thread filters through: the widened float row and the 8-bit rows between the
// passes. Made before the threads start, so that a failed allocation is an error of the
// call and cannot end the program inside a parallel region.
struct ThreadBuffers {
    std::vector<float> wide;
    std::vector<uint8_t> rows;
    std::vector<float> chunk;  // input rows widened for the vertical pass, when it comes first
};

std::vector<ThreadBuffers> thread_buffers(size_t wide_len, size_t rows_len, size_t chunk_len = 0) {
    std::vector<ThreadBuffers> buffers(static_cast<size_t>(std::max(omp_get_max_threads(), 1)));
    for (ThreadBuffers& b : buffers) {
        b.wide.assign(wide_len, 0.0f);
        b.rows.resize(rows_len);
        b.chunk.resize(chunk_len);
    }
    return buffers;
}

ThreadBuffers& own(std::vector<ThreadBuffers>& buffers) { return buffers[static_cast<size_t>(omp_get_thread_num())]; }

// Output row y of the vertical filter, from rows that start with input row `base`.
void vertical_row(const uint8_t* rows, size_t base, size_t row_len, const Weights& w, size_t y, uint8_t* out) {
    filter_rows(rows, row_len, &w.values[y * w.taps], w.first[y] - base, w.count[y], out);
}

template <int C>
void horizontal_only(const uint8_t* src, uint32_t rows, uint8_t* dst, const RowFilter<C>& h) {
    std::vector<ThreadBuffers> buffers = thread_buffers(h.wide_len(), 0);
#pragma omp parallel for schedule(dynamic, 8) if (static_cast <uint64_t>(rows) * h.out_w > 16384)
    for (int64_t y = 0; y < static_cast<int64_t>(rows); ++y)
        h.run(src + static_cast<size_t>(y) * h.in_row(), own(buffers).wide.data(),
              dst + static_cast<size_t>(y) * h.out_row());
}

void vertical_only(const uint8_t* src, size_t row_len, uint8_t* dst, uint32_t out_h, const Weights& w) {
#pragma omp parallel for schedule(dynamic, 8) if (static_cast <uint64_t>(out_h) * row_len > 65536)
    for (int64_t y = 0; y < static_cast<int64_t>(out_h); ++y)
        vertical_row(src, 0, row_len, w, static_cast<size_t>(y), dst + static_cast<size_t>(y) * row_len);
}

// The vertical pass when it comes first reads each input sample once for every output row
// whose taps cover it. The samples are widened to floats once per block of output rows, a
// chunk of columns at a time, so that the taps read floats from the cache rather than
// widening bytes again and again, and each chunk's rows stay in the core's own cache.
constexpr size_t kRowBlock = 16;
constexpr size_t kChunk = 256;  // samples a row, a multiple of kStrip

// Rows [0, rows) of `src` (`row_len` bytes apart), samples [0, n), widened into rows kChunk
// floats apart; the samples past n up to a whole strip are zero.
[[gnu::target_clones("avx2", "default")]] void widen_chunk(const uint8_t* src, size_t row_len, size_t rows, size_t n,
                                                           float* dst) {
    const size_t padded = (n + kStrip - 1) / kStrip * kStrip;
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* in = src + r * row_len;
        float* out = dst + r * kChunk;
        // The rows are far apart and each is read a chunk at a time, too short a run for the
        // hardware to see coming: the row's next chunk is asked for now.
        for (size_t j = 0; j < kChunk; j += 64) __builtin_prefetch(in + kChunk + j);
        for (size_t j = 0; j < n; ++j) out[j] = in[j];
        for (size_t j = n; j < padded; ++j) out[j] = 0.0f;
    }
}

// One output row of a chunk: the same sums as filter_rows, in the same order, from floats.
[[gnu::target("default")]] void filter_wide_rows(const float* rows, const float* weights, size_t count, size_t n,
                                                 uint8_t* out) {
    for (size_t i0 = 0; i0 < n; i0 += kStrip) {
        float acc[kStrip] = {};
        for (size_t k = 0; k < count; ++k) {
            const float* in = rows + k * kChunk + i0;
            for (size_t j = 0; j < kStrip; ++j) acc[j] += weights[k] * in[j];
        }
        for (size_t j = 0; j < kStrip; ++j) out[i0 + j] = to_byte(acc[j]);
    }
}

// to_byte on 32 lanes: truncated after adding one half, clamped, packed in lane order.
[[gnu::target("avx2")]] inline void store_bytes(const __m256* sums, uint8_t* out) {
    __m256i v[4];
    for (int i = 0; i < 4; ++i) {
        const __m256i t = _mm256_cvttps_epi32(_mm256_add_ps(sums[i], _mm256_set1_ps(0.5f)));
        v[i] = _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    }
    // The packs work within each 128-bit half; the dword permutation puts the halves back.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// With AVX2 the sums of a strip stay in registers and go out as bytes in one store, where
// the compiler would zero and fold them through memory.
[[gnu::target("avx2")]] void filter_wide_rows(const float* rows, const float* weights, size_t count, size_t n,
                                              uint8_t* out) {
    static_assert(kStrip == 32);
    for (size_t i0 = 0; i0 < n; i0 += kStrip) {
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (size_t k = 0; k < count; ++k) {
            const __m256 weight = _mm256_broadcast_ss(weights + k);
            const float* in = rows + k * kChunk + i0;
            for (int v = 0; v < 4; ++v)
                acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(weight, _mm256_loadu_ps(in + 8 * v)));
        }
        store_bytes(acc, out + i0);
    }
}

// The input rows [first, last) that output rows [y0, y1) read.
std::pair<size_t, size_t> rows_read(const Weights& w, size_t y0, size_t y1) {
    size_t first = w.first[y0], last = first;
    for (size_t y = y0; y < y1; ++y) {
        first = std::min(first, w.first[y]);
        last = std::max(last, w.first[y] + w.count[y]);
    }
    return {first, last};
}

template <int C>
void columns_then_rows(const uint8_t* src, uint8_t* dst, uint32_t out_h, const Weights& wy, const RowFilter<C>& h) {
    const size_t in_row = h.in_row(), out_row = h.out_row();
    // Intermediate rows end in a whole chunk, so that the last chunk is filtered as the others.
    const size_t stride = (in_row + kChunk - 1) / kChunk * kChunk;
    const int64_t blocks = static_cast<int64_t>((out_h + kRowBlock - 1) / kRowBlock);
    size_t most_read = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        const size_t y0 = static_cast<size_t>(b) * kRowBlock;
        const auto [first, last] = rows_read(wy, y0, std::min<size_t>(out_h, y0 + kRowBlock));
        most_read = std::max(most_read, last - first);
    }
    std::vector<ThreadBuffers> buffers = thread_buffers(h.wide_len(), kRowBlock * stride, most_read * kChunk);
#pragma omp parallel for schedule(dynamic, 1) if (static_cast <uint64_t>(out_h) * in_row > 65536)
    for (int64_t b = 0; b < blocks; ++b) {
        ThreadBuffers& mine = own(buffers);
        float* chunk = mine.chunk.data();
        const size_t y0 = static_cast<size_t>(b) * kRowBlock, y1 = std::min<size_t>(out_h, y0 + kRowBlock);
        const auto [first, last] = rows_read(wy, y0, y1);
        for (size_t c0 = 0; c0 < in_row; c0 += kChunk) {
            widen_chunk(src + first * in_row + c0, in_row, last - first, std::min(kChunk, in_row - c0), chunk);
            for (size_t y = y0; y < y1; ++y)
                filter_wide_rows(chunk + (wy.first[y] - first) * kChunk, &wy.values[y * wy.taps], wy.count[y],
                                 std::min(kChunk, in_row - c0), &mine.rows[(y - y0) * stride + c0]);
        }
        for (size_t y = y0; y < y1; ++y) h.run(&mine.rows[(y - y0) * stride], mine.wide.data(), dst + y * out_row);
    }
}

// Output rows in strips: enough strips to share among the threads, each long enough that
// few input rows are filtered twice where strips meet.
struct Strips {
    size_t rows;           // output rows a strip
    size_t count;          // strips
    size_t most_read = 0;  // input rows the largest strip reads

    Strips(const Weights& wy, uint32_t out_h) {
        const size_t share = out_h / (4 * static_cast<size_t>(std::max(omp_get_max_threads(), 1)));
        rows = std::clamp<size_t>(share, 32, 128);
        count = (out_h + rows - 1) / rows;
        for (size_t s = 0; s < count; ++s) {
            const auto [first, last] = rows_read(wy, s * rows, std::min<size_t>(out_h, (s + 1) * rows));
            most_read = std::max(most_read, last - first);
        }
    }
};

// Strip by strip: the input rows a strip reads are filtered across into the thread's own
// rows, then the strip's output rows are filtered down from there.
template <int C>
void rows_then_columns(const uint8_t* src, uint8_t* dst, uint32_t out_h, const Weights& wy, const RowFilter<C>& h) {
    const size_t out_row = h.out_row();
    const Strips strips(wy, out_h);
    std::vector<ThreadBuffers> buffers = thread_buffers(h.wide_len(), strips.most_read * out_row);
#pragma omp parallel for schedule(dynamic, 1) if (static_cast <uint64_t>(out_h) * h.out_w > 16384)
    for (int64_t s = 0; s < static_cast<int64_t>(strips.count); ++s) {
        ThreadBuffers& mine = own(buffers);
        const size_t y0 = static_cast<size_t>(s) * strips.rows, y1 = std::min<size_t>(out_h, y0 + strips.rows);
        const auto [first, last] = rows_read(wy, y0, y1);
        for (size_t r = first; r < last; ++r)
            h.run(src + r * h.in_row(), mine.wide.data(), &mine.rows[(r - first) * out_row]);
        for (size_t y = y0; y < y1; ++y) vertical_row(mine.rows.data(), first, out_row, wy, y, dst + y * out_row);
    }
}

// The pass that shrinks more goes first when that saves work; a horizontal multiply-add
// costs about twice a vertical one (the vertical pass streams whole rows).
bool columns_first(uint32_t in_w, uint32_t in_h, uint32_t out_w, uint32_t out_h, const Weights& wx, const Weights& wy) {
    const double rows_first_cost = 2.0 * in_h * out_w * wx.taps + 1.0 * out_h * out_w * wy.taps;
    const double columns_first_cost = 1.0 * out_h * in_w * wy.taps + 2.0 * out_h * out_w * wx.taps;
    return columns_first_cost < rows_first_cost;
}

template <int C>
std::vector<uint8_t> resample(const std::vector<uint8_t>& src, uint32_t in_w, uint32_t in_h, uint32_t out_w,
                              uint32_t out_h, ResizeFilter filter) {
    if (out_w == in_w && out_h == in_h) return src;
    std::vector<uint8_t> out(static_cast<size_t>(out_w) * out_h * C);
    if (out_w == in_w) {
        const Weights wy = compute_weights(in_h, out_h, filter);
        vertical_only(src.data(), static_cast<size_t>(in_w) * C, out.data(), out_h, wy);
        return out;
    }
    const Weights wx = compute_weights(in_w, out_w, filter);
    const RowFilter<C> h{wx, in_w, out_w};
    if (out_h == in_h) {
        horizontal_only<C>(src.data(), in_h, out.data(), h);
        return out;
    }
    const Weights wy = compute_weights(in_h, out_h, filter);
    if (columns_first(in_w, in_h, out_w, out_h, wx, wy))
        columns_then_rows<C>(src.data(), out.data(), out_h, wy, h);
    else
        rows_then_columns<C>(src.data(), out.data(), out_h, wy, h);
    return out;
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
