#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/numeric.h"
#include "engine/tools/byte_rounding.h"
#include "engine/tools/operations.h"

namespace cedar {
namespace {

using LevelsTable = std::array<uint8_t, 256>;

float clamp_s(int32_t v) { return static_cast<float>(std::clamp(v, -100, 100)); }

float luma(float r, float g, float b) { return r * 0.299f + g * 0.587f + b * 0.114f; }

// Maps [low, high] of one channel's counted values onto 0..255, cutting 0.5 % at each end.
LevelsTable levels_table(const std::array<uint32_t, 256>& histogram, uint32_t lo, uint32_t hi) {
    uint64_t cum = 0;
    int low = -1;
    int high = -1;
    for (int v = 0; v < 256; ++v) {
        cum += histogram[v];
        if (low < 0 && cum > lo) low = v;
        if (high < 0 && cum >= hi) high = v;
    }
    const int range = high - low > 1 ? high - low : 1;
    LevelsTable table;
    for (int v = 0; v < 256; ++v) {
        table[v] = round_to<uint8_t>(static_cast<float>(v - low) / static_cast<float>(range) * 255.0f);
    }
    return table;
}

void auto_levels(RgbaImage& image) {
    std::array<std::array<uint32_t, 256>, 3> histograms{};
    uint32_t n = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        if (image.pixels[i + 3] == 0) continue;
        for (int k = 0; k < 3; ++k) ++histograms[k][image.pixels[i + k]];
        ++n;
    }
    if (n == 0) return;
    const float count = static_cast<float>(n);
    const uint32_t lo = saturating_cast<uint32_t>(count * 0.005f);
    const uint32_t hi = saturating_cast<uint32_t>(count * 0.995f);
    std::array<LevelsTable, 3> tables;
    for (int k = 0; k < 3; ++k) tables[k] = levels_table(histograms[k], lo, hi);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        for (int k = 0; k < 3; ++k) image.pixels[i + k] = tables[k][image.pixels[i + k]];
    }
}

struct ColourStep {
    float b;   // brightness added, -255..255
    float kc;  // contrast factor, 0..2
    float ks;  // saturation factor, 0..2
    bool grayscale;

    bool changes_anything() const { return b != 0.0f || kc != 1.0f || ks != 1.0f || grayscale; }

    uint8_t finish(float x) const { return round_to_byte(((x - 128.0f) * kc + 128.0f) + b); }
};

// Each pixel's colour channels, as floats, through `colour`, which answers the new colour
// bytes in the low three bytes of a word; alpha is kept. A pixel is read and written as one
// little-endian word, R in its lowest byte, so that the loop vectorises.
template <class Colour>
[[gnu::always_inline]] inline void map_colours(uint8_t* p, size_t count, Colour colour) {
    static_assert(std::endian::native == std::endian::little);
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, p + i * 4, 4);
        // Through signed integers: AVX2 widens only those to floats.
        const auto channel = [pixel](int shift) {
            return static_cast<float>(static_cast<int32_t>(pixel >> shift & 0xff));
        };
        const float r = channel(0), g = channel(8), b = channel(16);
        pixel = (pixel & 0xff000000u) | colour(r, g, b);
        std::memcpy(p + i * 4, &pixel, 4);
    }
}

uint32_t colour_word(uint8_t r, uint8_t g, uint8_t b) { return r | uint32_t{g} << 8 | uint32_t{b} << 16; }

// `count` pixels from `p`. Each form is a loop of its own, chosen once.
[[gnu::target_clones("avx2", "default")]] void colour_pixels(uint8_t* p, size_t count, const ColourStep step) {
    if (step.grayscale) {
        map_colours(p, count, [step](float r, float g, float b) {
            const uint8_t v = step.finish(luma(r, g, b));
            return colour_word(v, v, v);
        });
    } else if (step.ks != 1.0f) {
        map_colours(p, count, [step](float r, float g, float b) {
            const float y = luma(r, g, b);
            const auto saturated = [&](float x) { return step.finish((x - y) * step.ks + y); };
            return colour_word(saturated(r), saturated(g), saturated(b));
        });
    } else {
        map_colours(p, count, [step](float r, float g, float b) {
            return colour_word(step.finish(r), step.finish(g), step.finish(b));
        });
    }
}

// In blocks of pixels shared among the threads.
void colour_step(RgbaImage& image, const ColourStep& step) {
    constexpr size_t kBlock = 16384;
    const size_t count = image.pixels.size() / 4;
    const int64_t blocks = static_cast<int64_t>((count + kBlock - 1) / kBlock);
#pragma omp parallel for schedule(static)
    for (int64_t b = 0; b < blocks; ++b) {
        const size_t first = static_cast<size_t>(b) * kBlock;
        colour_pixels(&image.pixels[first * 4], std::min(kBlock, count - first), step);
    }
}

// The unsharp mask's value of one sample whose 3 x 3 box (clipped to the image) sums to
// `sum` over `number` samples.
inline uint8_t unsharp(uint8_t sample, uint32_t sum, float number, float k) {
    const float mean = static_cast<float>(sum) / number;
    const float value = sample;
    return round_to_byte((value - mean) * k + value);
}

// Unsharp mask of one row over a 3 x 3 box clipped to the image. `above` and `below` are
// null at the picture's edges; the three rows are as they were before sharpening.
// `columns` holds 4 w sums of the rows' samples, one per column and channel; the boxes of
// the pixels inside the row are three such sums, in one loop over the samples that
// vectorises, and alpha is kept.
[[gnu::target_clones("avx2", "default")]] void sharpen_row(const uint8_t* above, const uint8_t* row,
                                                           const uint8_t* below, uint8_t* out, uint32_t w, float k,
                                                           uint32_t* columns) {
    const size_t n = static_cast<size_t>(w) * 4;
    for (size_t i = 0; i < n; ++i) columns[i] = row[i] + (above ? above[i] : 0u) + (below ? below[i] : 0u);
    const uint32_t rows = 1 + (above ? 1 : 0) + (below ? 1 : 0);
    const float inside = static_cast<float>(3 * rows);
    for (size_t i = 4; i + 4 < n; ++i) {
        const uint8_t sharpened = unsharp(row[i], columns[i - 4] + columns[i] + columns[i + 4], inside, k);
        out[i] = (i & 3) == 3 ? row[i] : sharpened;
    }
    // The first and last pixels, whose boxes are clipped at the sides.
    for (const uint32_t x : {0u, w - 1}) {
        const uint32_t x0 = x > 0 ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
        const float number = static_cast<float>((x1 - x0 + 1) * rows);
        for (size_t c = 0; c < 3; ++c) {
            uint32_t sum = 0;
            for (uint32_t i = x0; i <= x1; ++i) sum += columns[i * 4 + c];
            out[x * 4 + c] = unsharp(row[x * 4 + c], sum, number, k);
        }
    }
}

// The rows [y0, y1) that one thread sharpens in place. The rows just outside the band,
// which the neighbouring bands overwrite, are copied before any band begins (empty at the
// picture's edges), and so is the room the band works in.
struct SharpenBand {
    uint32_t y0;
    uint32_t y1;
    std::vector<uint8_t> edge_above;
    std::vector<uint8_t> edge_below;
    std::vector<uint8_t> above;    // the unsharpened row above the one being written
    std::vector<uint8_t> current;  // the unsharpened row being written
    std::vector<uint32_t> columns;
};

// Keeps unsharpened copies of the row it writes and of the row above.
void sharpen_band(RgbaImage& image, SharpenBand& band, float k) {
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    const auto row_at = [&](uint32_t y) { return &image.pixels[y * row_bytes]; };
    const auto or_null = [](const std::vector<uint8_t>& row) { return row.empty() ? nullptr : row.data(); };
    band.above = band.edge_above;
    band.current.resize(row_bytes);
    for (uint32_t y = band.y0; y < band.y1; ++y) {
        const uint8_t* below = y + 1 < band.y1 ? row_at(y + 1) : or_null(band.edge_below);
        std::memcpy(band.current.data(), row_at(y), row_bytes);
        sharpen_row(or_null(band.above), band.current.data(), below, row_at(y), image.width, k, band.columns.data());
        std::swap(band.above, band.current);
        band.current.resize(row_bytes);
    }
}

// One band a thread, the rows where bands meet copied first, so no second picture is made.
void sharpen(RgbaImage& image, uint32_t strength) {
    const float k = static_cast<float>(std::min(strength, 100u)) / 100.0f;
    if (image.pixels.empty()) return;
    const uint32_t h = image.height;
    const uint32_t count = std::min<uint32_t>(h, static_cast<uint32_t>(std::max(omp_get_max_threads(), 1)));
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    const auto copy_row = [&](uint32_t y) {
        const auto from = image.pixels.begin() + static_cast<ptrdiff_t>(y * row_bytes);
        return std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(row_bytes));
    };
    std::vector<SharpenBand> bands(count);
    for (uint32_t b = 0; b < count; ++b) {
        bands[b].y0 = static_cast<uint32_t>(uint64_t{h} * b / count);
        bands[b].y1 = static_cast<uint32_t>(uint64_t{h} * (b + 1) / count);
        if (bands[b].y0 > 0) bands[b].edge_above = copy_row(bands[b].y0 - 1);
        if (bands[b].y1 < h) bands[b].edge_below = copy_row(bands[b].y1);
        bands[b].above.reserve(row_bytes);
        bands[b].current.reserve(row_bytes);
        bands[b].columns.resize(row_bytes);
    }
#pragma omp parallel for schedule(static, 1)
    for (int64_t b = 0; b < int64_t{count}; ++b) sharpen_band(image, bands[static_cast<size_t>(b)], k);
}

}  // namespace

RgbaImage adjust_image(RgbaImage image, const Adjust& adjust) {
    if (adjust.autoLevels) auto_levels(image);
    const ColourStep step{clamp_s(adjust.brightness) * 2.55f, 1.0f + clamp_s(adjust.contrast) / 100.0f,
                          1.0f + clamp_s(adjust.saturation) / 100.0f, adjust.grayscale};
    if (step.changes_anything()) colour_step(image, step);
    if (adjust.sharpen > 0) sharpen(image, adjust.sharpen);
    return image;
}

}  // namespace cedar
