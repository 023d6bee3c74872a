#include "engine/trace/neighbour_lists.h"

#include <algorithm>

namespace cedar::trace {

namespace {

constexpr uint32_t kNoLabel = 0xFFFFFFFF;

// Calls `note(own - first, other)` for every pixel of rows [y0, y1) and each of its four
// neighbours with another label, skipping most repeats of a pair along a border (each
// region remembers its last neighbour); the same calls on every pass.
template <class Note>
void neighbour_entries(std::span<const uint32_t> labels, uint32_t width, uint32_t height, uint32_t y0, uint32_t y1,
                       uint32_t first, std::vector<uint32_t>& last, Note note) {
    std::fill(last.begin(), last.end(), kNoLabel);
    auto entry = [&](uint32_t own, uint32_t other) {
        if (own == other || last[own - first] == other) return;
        last[own - first] = other;
        note(own - first, other);
    };
    for (uint32_t y = y0; y < y1; ++y) {
        const uint32_t* row = labels.data() + size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            if (x > 0) entry(row[x], row[x - 1]);
            if (x + 1 < width) entry(row[x], row[x + 1]);
            if (y > 0) entry(row[x], (row - width)[x]);
            if (y + 1 < height) entry(row[x], row[x + width]);
        }
    }
}

// A ragged border names the same neighbour many times over; every repeat would cost a
// pair to check when merging.
void remove_repeats(NeighbourLists::Band& band, bool tight) {
    uint32_t kept = 0;
    for (size_t r = 0; r + 1 < band.offsets.size(); ++r) {
        uint32_t begin = band.offsets[r], end = band.offsets[r + 1];
        std::sort(band.adjacent.begin() + begin, band.adjacent.begin() + end);
        band.offsets[r] = kept;
        uint32_t previous = kNoLabel;
        for (uint32_t k = begin; k < end; ++k) {
            uint32_t neighbour = band.adjacent[k];
            if (neighbour != previous) band.adjacent[kept++] = neighbour;
            previous = neighbour;
        }
    }
    band.offsets.back() = kept;
    band.adjacent.resize(kept);
    if (tight) band.adjacent.shrink_to_fit();
}

// Two passes over the band's pixels: count each region's entries, then place them.
NeighbourLists::Band band_lists(std::span<const uint32_t> labels, uint32_t width, uint32_t height, uint32_t y0,
                                uint32_t y1, uint32_t first, uint32_t end, bool tight) {
    NeighbourLists::Band band;
    band.first = first;
    band.offsets.assign(size_t{end - first} + 1, 0);
    std::vector<uint32_t> last(end - first);
    neighbour_entries(labels, width, height, y0, y1, first, last, [&](uint32_t r, uint32_t) { ++band.offsets[r + 1]; });
    for (size_t r = 0; r + 1 < band.offsets.size(); ++r) band.offsets[r + 1] += band.offsets[r];
    band.adjacent.resize(band.offsets.back());
    std::vector<uint32_t> fill(band.offsets.begin(), band.offsets.end() - 1);
    neighbour_entries(labels, width, height, y0, y1, first, last,
                      [&](uint32_t r, uint32_t other) { band.adjacent[fill[r]++] = other; });
    remove_repeats(band, tight);
    return band;
}

}  // namespace

NeighbourLists::NeighbourLists(std::span<const uint32_t> labels, uint32_t count, uint32_t width, uint32_t height,
                               uint32_t band_rows, bool tight) {
    const uint32_t bands = (height + band_rows - 1) / band_rows;
    auto band_pixels = [&](uint32_t band) {
        size_t begin = size_t{band} * band_rows * width;
        return labels.subspan(begin, std::min(labels.size(), begin + size_t{band_rows} * width) - begin);
    };
    std::vector<uint32_t> first(size_t{bands} + 1, count);
#pragma omp parallel for schedule(static) if (bands > 1)
    for (uint32_t band = 0; band < bands; ++band) first[band] = std::ranges::min(band_pixels(band));
    bands_.resize(bands);
#pragma omp parallel for schedule(dynamic, 1) if (bands > 1)
    for (uint32_t band = 0; band < bands; ++band) {
        bands_[band] = band_lists(labels, width, height, band * band_rows, std::min(height, (band + 1) * band_rows),
                                  first[band], first[band + 1], tight);
    }
    for (uint32_t band = 1; band < bands; ++band) {
        const Band& above = bands_[band - 1];
        bands_[band].first_entry = above.first_entry + static_cast<uint32_t>(above.adjacent.size());
    }
    index_blocks();
}

// The region holding the first entry of every block of entries.
void NeighbourLists::index_blocks() {
    const Band& last = bands_.back();
    size_t entries = last.first_entry + last.offsets.back();
    region_of_block_.resize((entries + kEntriesPerBlock - 1) / kEntriesPerBlock);
    for (const Band& band : bands_) {
        for (size_t r = 0; r + 1 < band.offsets.size(); ++r) {
            size_t begin = band.first_entry + band.offsets[r], end = band.first_entry + band.offsets[r + 1];
            uint32_t region = band.first + static_cast<uint32_t>(r);
            for (size_t block = (begin + kEntriesPerBlock - 1) / kEntriesPerBlock; block * kEntriesPerBlock < end;) {
                region_of_block_[block++] = region;
            }
        }
    }
}

const NeighbourLists::Band& NeighbourLists::band_of(uint32_t region) const {
    auto after = std::upper_bound(bands_.begin(), bands_.end(), region,
                                  [](uint32_t r, const Band& band) { return r < band.first; });
    return *(after - 1);
}

std::span<const uint32_t> NeighbourLists::of(uint32_t region) const {
    const Band& band = band_of(region);
    uint32_t r = region - band.first;
    return std::span(band.adjacent).subspan(band.offsets[r], band.offsets[r + 1] - band.offsets[r]);
}

uint32_t NeighbourLists::first_entry(uint32_t region) const {
    const Band& band = band_of(region);
    return band.first_entry + band.offsets[region - band.first];
}

std::pair<uint32_t, uint32_t> NeighbourLists::entry(uint32_t index) const {
    auto after = std::upper_bound(bands_.begin(), bands_.end(), index,
                                  [](uint32_t i, const Band& band) { return i < band.first_entry; });
    const Band& band = *(after - 1);
    uint32_t local = index - band.first_entry;
    // The region lies between those holding the first entries of this block and the
    // next: a search over a few neighbouring offsets rather than the whole band.
    size_t block = index / kEntriesPerBlock;
    uint32_t low = std::max(region_of_block_[block], band.first) - band.first;
    uint32_t high = static_cast<uint32_t>(band.offsets.size()) - 1;
    if (block + 1 < region_of_block_.size()) high = std::min(high, region_of_block_[block + 1] - band.first + 1);
    // The last list holding the entry: lists before an empty one end where it starts.
    auto list = std::upper_bound(band.offsets.begin() + low, band.offsets.begin() + high, local) - 1;
    return {band.first + static_cast<uint32_t>(list - band.offsets.begin()), band.adjacent[local]};
}

}  // namespace cedar::trace
