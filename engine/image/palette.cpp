/*
 * Turns an image into a colour table plus one byte index per pixel. It first tries to keep the
 * exact colours; if there are too many, it counts pixels in coarse bins, splits the occupied bins
 * into boxes and averages each box into a palette colour. The histogram is shared by the
 * splitting, the averaging and the final mapping, so it must be complete before they start. Pixels
 * are then mapped through their bin, so all pixels of one bin get the same index.
 */
#include "engine/image/palette.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace cedar::image_io {
namespace {

constexpr size_t kMaxColors = 256;
constexpr int kBins = 32 * 32 * 32;

std::array<uint8_t, 3> rgb_at(const PixelView& view, size_t pixel) {
    const uint8_t* p = view.data + pixel * view.channels;
    // With fewer than three channels the first one is grey and is repeated.
    return view.channels >= 3 ? std::array<uint8_t, 3>{p[0], p[1], p[2]} : std::array<uint8_t, 3>{p[0], p[0], p[0]};
}

// The top five bits of each channel form a 15-bit index: (255, 128, 8) gives 31, 16 and 1, so bin
// 32257. bin_axis takes such a channel value back out.
int bin_of(const std::array<uint8_t, 3>& c) { return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3); }
int bin_axis(int bin, int axis) { return bin >> (10 - 5 * axis) & 31; }

// Exact palette, or false when the image has more than 256 colours.
bool exact_palette(const PixelView& view, Palette& palette) {
    std::unordered_map<uint32_t, uint8_t> seen;
    const size_t count = static_cast<size_t>(view.width) * view.height;
    palette.indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto c = rgb_at(view, i);
        const uint32_t key = c[0] << 16 | c[1] << 8 | c[2];
        auto [it, added] = seen.try_emplace(key, static_cast<uint8_t>(palette.colors.size()));
        if (added) {
            // Checked before adding, so exactly 256 colours succeed and the 257th fails. Its index
            // has wrapped to 0 by then but is never stored in the palette.
            if (palette.colors.size() == kMaxColors) return false;
            palette.colors.push_back(c);
        }
        palette.indices[i] = it->second;
    }
    return true;
}

struct Histogram {
    std::vector<uint64_t> count = std::vector<uint64_t>(kBins);
    // Sums of the full 8-bit values, so averages are finer than the 5-bit bins.
    std::vector<std::array<uint64_t, 3>> sum = std::vector<std::array<uint64_t, 3>>(kBins);
};

struct Box {
    std::vector<int> bins;
    uint64_t population = 0;
};

int longest_axis(const Box& box) {
    int best = 0, best_range = -1;
    for (int axis = 0; axis < 3; ++axis) {
        int lo = 31, hi = 0;
        for (int b : box.bins) lo = std::min(lo, bin_axis(b, axis)), hi = std::max(hi, bin_axis(b, axis));
        // The strict comparison lets the earlier axis win a tie.
        if (hi - lo > best_range) best = axis, best_range = hi - lo;
    }
    return best;
}

// Splits at the population median along the longest axis.
std::pair<Box, Box> split(Box box, const Histogram& h) {
    const int axis = longest_axis(box);
    std::sort(box.bins.begin(), box.bins.end(), [&](int a, int b) { return bin_axis(a, axis) < bin_axis(b, axis); });
    Box low, high;
    uint64_t running = 0;
    for (size_t i = 0; i < box.bins.size(); ++i) {
        // The first bin is forced low and the last high, so neither half is empty when there are
        // two or more bins. Counts 60, 10, 30 split as 60 and 40: at the second bin 60 + 5 is not
        // below 50.
        const bool to_low =
            i == 0 || (i + 1 < box.bins.size() && running + h.count[box.bins[i]] / 2 < box.population / 2);
        Box& target = to_low ? low : high;
        target.bins.push_back(box.bins[i]);
        target.population += h.count[box.bins[i]];
        running += h.count[box.bins[i]];
    }
    return {std::move(low), std::move(high)};
}

std::vector<Box> median_cut(const Histogram& h) {
    std::vector<Box> boxes(1);
    for (int b = 0; b < kBins; ++b) {
        if (h.count[b] == 0) continue;
        boxes[0].bins.push_back(b);
        boxes[0].population += h.count[b];
    }
    while (boxes.size() < kMaxColors) {
        // A box with one bin cannot be split and counts as 0, so it is picked only when no other
        // box is left. The loop then stops, possibly with fewer than 256 boxes.
        auto pick = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return (a.bins.size() > 1 ? a.population : 0) < (b.bins.size() > 1 ? b.population : 0);
        });
        if (pick->bins.size() < 2) break;
        auto [low, high] = split(std::move(*pick), h);
        *pick = std::move(low);
        // This comes after the write through pick, since growing the vector may invalidate that
        // iterator.
        boxes.push_back(std::move(high));
    }
    return boxes;
}

std::array<uint8_t, 3> mean_color(const std::vector<int>& bins, const Histogram& h) {
    uint64_t n = 0, s[3] = {};
    for (int b : bins) {
        n += h.count[b];
        for (int c = 0; c < 3; ++c) s[c] += h.sum[b][c];
    }
    // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3. The bins must be occupied,
    // or n would be zero.
    return {static_cast<uint8_t>((s[0] + n / 2) / n), static_cast<uint8_t>((s[1] + n / 2) / n),
            static_cast<uint8_t>((s[2] + n / 2) / n)};
}

uint8_t nearest(const std::array<uint8_t, 3>& c, const std::vector<std::array<uint8_t, 3>>& colors) {
    int best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < colors.size(); ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += (c[k] - colors[i][k]) * (c[k] - colors[i][k]);
        if (d < best_distance) best_distance = d, best = static_cast<int>(i);
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

Palette reduce_to_palette(const PixelView& view) {
    Palette palette;
    if (exact_palette(view, palette)) return palette;
    const size_t count = static_cast<size_t>(view.width) * view.height;
    Histogram h;
    for (size_t i = 0; i < count; ++i) {
        const auto c = rgb_at(view, i);
        const int b = bin_of(c);
        ++h.count[b];
        for (int k = 0; k < 3; ++k) h.sum[b][k] += c[k];
    }
    // The failed exact attempt leaves 256 colours behind. Its indices already have the right size
    // and are all overwritten below.
    palette.colors.clear();
    for (const Box& box : median_cut(h)) palette.colors.push_back(mean_color(box.bins, h));
    // Each occupied bin maps to the palette colour nearest its own mean colour.
    std::vector<uint8_t> bin_index(kBins);
    // The search runs once per occupied bin, not per pixel. It may choose the colour of a
    // different box if that lies closer.
    for (int b = 0; b < kBins; ++b)
        if (h.count[b]) bin_index[b] = nearest(mean_color({b}, h), palette.colors);
    for (size_t i = 0; i < count; ++i) palette.indices[i] = bin_index[bin_of(rgb_at(view, i))];
    return palette;
}

}  // namespace cedar::image_io
