#include "engine/trace/components.h"

#include <numeric>

namespace cedar::trace {

DisjointSets::DisjointSets(size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), 0u);
}

uint32_t DisjointSets::find(uint32_t i) {
    while (parent_[i] != i) {
        parent_[i] = parent_[parent_[i]];
        i = parent_[i];
    }
    return i;
}

void DisjointSets::unite(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) parent_[b] = a;
    else parent_[a] = b;
}

void Components::write_labels(std::span<uint32_t> labels, uint32_t width) const {
#pragma omp parallel for schedule(static) if (runs.size() > 65536)
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        std::fill_n(labels.begin() + ptrdiff_t(size_t{run.y} * width + run.x0), run.x1 - run.x0, run_label[r]);
    }
}

namespace detail {

// The root of each set is its first run in scan order, which holds the set's first
// pixel, so numbering roots in run order numbers components by first pixel.
Components number_components(std::vector<Run> runs, DisjointSets& sets, uint32_t width) {
    Components out;
    out.run_label.resize(runs.size());
    for (uint32_t r = 0; r < runs.size(); ++r) {
        uint32_t root = sets.find(r);
        if (root == r) {
            out.run_label[r] = static_cast<uint32_t>(out.first_pixel.size());
            out.first_pixel.push_back(runs[r].y * width + runs[r].x0);
            out.areas.push_back(0);
        } else {
            out.run_label[r] = out.run_label[root];
        }
        out.areas[out.run_label[r]] += runs[r].x1 - runs[r].x0;
    }
    out.runs = std::move(runs);
    return out;
}

}  // namespace detail

}  // namespace cedar::trace
