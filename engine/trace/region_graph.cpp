#include "engine/trace/region_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

namespace cedar::trace {

namespace {

void add_pair(std::vector<std::vector<uint32_t>>& neighbours, uint32_t a, uint32_t b) {
    // Along a straight border the same pair repeats; skip the repeat cheaply.
    if (!neighbours[a].empty() && neighbours[a].back() == b) return;
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
}

}  // namespace

RegionGraph::RegionGraph(const std::vector<uint32_t>& labels, uint32_t count, const uint8_t* rgba, uint32_t width,
                         uint32_t height)
    : sets_(count), area_(count, 0), sum_(count, {0, 0, 0}), neighbours_(count), tidy_size_(count, 0) {
    for (size_t i = 0; i < labels.size(); ++i) {
        uint32_t r = labels[i];
        area_[r] += 1;
        for (int c = 0; c < 3; ++c) sum_[r][c] += rgba[i * 4 + c];
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            size_t i = size_t{y} * width + x;
            if (x + 1 < width && labels[i] != labels[i + 1]) add_pair(neighbours_, labels[i], labels[i + 1]);
            if (y + 1 < height && labels[i] != labels[i + width]) add_pair(neighbours_, labels[i], labels[i + width]);
        }
    }
#pragma omp parallel for schedule(dynamic, 256) if (neighbours_.size() > 4096)
    for (size_t r = 0; r < neighbours_.size(); ++r) {
        std::vector<uint32_t>& list = neighbours_[r];
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        list.shrink_to_fit();
        tidy_size_[r] = static_cast<uint32_t>(list.size());
    }
}

std::array<uint8_t, 3> RegionGraph::mean_color(uint32_t root) const {
    std::array<uint8_t, 3> color{};
    for (int c = 0; c < 3; ++c) {
        color[c] = static_cast<uint8_t>((sum_[root][c] + area_[root] / 2) / area_[root]);
    }
    return color;
}

// The largest difference of one channel between the two mean colours.
double RegionGraph::distance(uint32_t a, uint32_t b) const {
    double largest = 0;
    for (int c = 0; c < 3; ++c) {
        double ma = static_cast<double>(sum_[a][c]) / static_cast<double>(area_[a]);
        double mb = static_cast<double>(sum_[b][c]) / static_cast<double>(area_[b]);
        largest = std::max(largest, std::abs(ma - mb));
    }
    return largest;
}

uint32_t RegionGraph::merge(uint32_t a, uint32_t b) {
    sets_.unite(a, b);
    uint32_t root = sets_.find(a);
    uint32_t other = root == a ? b : a;
    area_[root] += area_[other];
    for (int c = 0; c < 3; ++c) sum_[root][c] += sum_[other][c];
    std::vector<uint32_t>& keep = neighbours_[root];
    std::vector<uint32_t>& gone = neighbours_[other];
    if (keep.size() < gone.size()) keep.swap(gone);
    keep.insert(keep.end(), gone.begin(), gone.end());
    std::vector<uint32_t>().swap(gone);
    tidy_size_[root] = std::max(tidy_size_[root], tidy_size_[other]);
    if (keep.size() > 2 * size_t{tidy_size_[root]} + 16) tidy_neighbours(root);
    return root;
}

// Maps the neighbour list of a root to current roots, without repeats or itself.
void RegionGraph::tidy_neighbours(uint32_t root) {
    std::vector<uint32_t>& list = neighbours_[root];
    for (uint32_t& n : list) n = sets_.find(n);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::erase(list, root);
    tidy_size_[root] = static_cast<uint32_t>(list.size());
}

void RegionGraph::merge_similar(double difference) {
    // Closest pairs first, in steps of 1/16 of a colour level: a bucket queue keeps
    // this linear in the number of pairs where a heap would dominate the whole trace.
    constexpr double kSteps = 16;
    auto bucket_of = [&](double d) { return static_cast<size_t>(d * kSteps); };
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> buckets(bucket_of(difference) + 1);
    for (uint32_t a = 0; a < neighbours_.size(); ++a) {
        for (uint32_t b : neighbours_[a]) {
            double d = distance(a, b);
            if (a < b && d < difference) buckets[bucket_of(d)].emplace_back(a, b);
        }
    }
    for (size_t level = 0; level < buckets.size(); ++level) {
        // Entries may be added to this very bucket while it is worked through.
        for (size_t i = 0; i < buckets[level].size(); ++i) {
            auto [a, b] = buckets[level][i];
            a = sets_.find(a);
            b = sets_.find(b);
            if (a == b) continue;
            // Earlier merges moved the means; a pair that drifted apart waits its turn again.
            double now = distance(a, b);
            if (now >= difference) continue;
            if (bucket_of(now) > level) {
                buckets[bucket_of(now)].emplace_back(a, b);
                continue;
            }
            merge(a, b);
        }
        std::vector<std::pair<uint32_t, uint32_t>>().swap(buckets[level]);
    }
}

void RegionGraph::merge_small(uint64_t min_area) {
    using Entry = std::pair<uint64_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (uint32_t r = 0; r < area_.size(); ++r) {
        if (sets_.find(r) == r && area_[r] < min_area) queue.emplace(area_[r], r);
    }
    while (!queue.empty()) {
        auto [area, r] = queue.top();
        queue.pop();
        if (sets_.find(r) != r || area_[r] != area) continue;
        tidy_neighbours(r);
        uint32_t best = r;
        double best_distance = 0;
        for (uint32_t n : neighbours_[r]) {
            double d = distance(r, n);
            bool better = best == r || d < best_distance ||
                          (d == best_distance && (area_[n] > area_[best] || (area_[n] == area_[best] && n < best)));
            if (better) {
                best = n;
                best_distance = d;
            }
        }
        if (best == r) continue;  // the whole picture is one region
        uint32_t root = merge(r, best);
        if (area_[root] < min_area) queue.emplace(area_[root], root);
    }
}

}  // namespace cedar::trace
