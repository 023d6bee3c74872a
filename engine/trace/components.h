#pragma once
// Connected components of a pixel grid, found over horizontal runs of pixels, and the
// union-find they are built on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cedar::trace {

// Union-find over indices; a root is always the smallest index of its set.
class DisjointSets {
public:
    explicit DisjointSets(size_t count);
    uint32_t find(uint32_t i);
    void prefetch(uint32_t i) const { __builtin_prefetch(&parent_[i]); }
    void unite(uint32_t a, uint32_t b);

private:
    std::vector<uint32_t> parent_;
};

// Pixels [x0, x1) of row y.
struct Run {
    uint32_t y = 0, x0 = 0, x1 = 0;
};

struct Components {
    std::vector<Run> runs;              // scan order
    std::vector<uint32_t> run_label;    // component of each run
    std::vector<uint32_t> first_pixel;  // per component; components are numbered in this order
    std::vector<uint64_t> areas;        // pixels per component

    uint32_t count() const { return static_cast<uint32_t>(first_pixel.size()); }
    // Writes the component of every pixel in a run into `labels`, leaving other pixels.
    void write_labels(std::span<uint32_t> labels, uint32_t width) const;
};

namespace detail {

template <class Member, class Same>
std::vector<Run> find_runs(uint32_t width, uint32_t height, Member member, Same same, std::vector<size_t>& row_start) {
    std::vector<Run> runs;
    row_start.assign(size_t{height} + 1, 0);
    for (uint32_t y = 0; y < height; ++y) {
        row_start[y] = runs.size();
        size_t row = size_t{y} * width;
        for (uint32_t x = 0; x < width;) {
            if (!member(row + x)) {
                ++x;
                continue;
            }
            uint32_t x0 = x++;
            while (x < width && member(row + x) && same(row + x, row + x - 1)) ++x;
            runs.push_back({y, x0, x});
        }
    }
    row_start[height] = runs.size();
    return runs;
}

Components number_components(std::vector<Run> runs, DisjointSets& sets, uint32_t width);

}  // namespace detail

// Labels the connected components of the pixels for which `member(i)` holds, joining
// neighbours for which `same(a, b)` holds (it must hold for all or none of two runs
// that touch): 4-connected, or 8-connected when `diagonal`.
template <class Member, class Same>
Components label_components(uint32_t width, uint32_t height, bool diagonal, Member member, Same same) {
    std::vector<size_t> row_start;
    std::vector<Run> runs = detail::find_runs(width, height, member, same, row_start);
    DisjointSets sets(runs.size());
    uint32_t reach = diagonal ? 1 : 0;
    for (uint32_t y = 1; y < height; ++y) {
        size_t a = row_start[y - 1], a_end = row_start[y], b = row_start[y], b_end = row_start[y + 1];
        while (a < a_end && b < b_end) {
            const Run& above = runs[a];
            const Run& here = runs[b];
            if (above.x0 < here.x1 + reach && here.x0 < above.x1 + reach) {
                uint32_t xb = std::clamp(std::max(above.x0, here.x0), here.x0, here.x1 - 1);
                uint32_t xa = std::clamp(xb, above.x0, above.x1 - 1);
                if (same(size_t{y} * width + xb, size_t{y - 1} * width + xa)) {
                    sets.unite(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
                }
            }
            if (above.x1 < here.x1) ++a;
            else ++b;
        }
    }
    return detail::number_components(std::move(runs), sets, width);
}

}  // namespace cedar::trace
