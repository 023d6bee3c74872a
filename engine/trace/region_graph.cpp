#include "engine/trace/region_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

namespace cedar::trace {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFF;

// Calls `visit(a, b)` for every pair of different labels that touch, skipping the
// repeats of a pair along a straight border; the same calls on every pass.
template <class Visit>
void touching_pairs(const std::vector<uint32_t>& labels, uint32_t width, uint32_t height, std::vector<uint32_t>& last,
                    Visit visit) {
    std::fill(last.begin(), last.end(), kEndOfChain);
    auto pair = [&](uint32_t a, uint32_t b) {
        if (a == b || last[a] == b) return;
        last[a] = b;
        visit(a, b);
    };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            size_t i = size_t{y} * width + x;
            if (x + 1 < width) pair(labels[i], labels[i + 1]);
            if (y + 1 < height) pair(labels[i], labels[i + width]);
        }
    }
}

}  // namespace

RegionGraph::RegionGraph(const std::vector<uint32_t>& labels, uint32_t count, const uint8_t* rgba, uint32_t width,
                         uint32_t height)
    : sets_(count), area_(count, 0), sum_(count, {0, 0, 0}), offsets_(size_t{count} + 1, 0),
      next_member_(count, kEndOfChain), last_member_(count) {
    for (size_t i = 0; i < labels.size(); ++i) {
        uint32_t r = labels[i];
        area_[r] += 1;
        for (int c = 0; c < 3; ++c) sum_[r][c] += rgba[i * 4 + c];
    }
    for (uint32_t r = 0; r < count; ++r) last_member_[r] = r;
    // Two passes: count each region's neighbours, then place them.
    std::vector<uint32_t> last(count);
    touching_pairs(labels, width, height, last, [&](uint32_t a, uint32_t b) { ++offsets_[a + 1], ++offsets_[b + 1]; });
    for (uint32_t r = 0; r < count; ++r) offsets_[r + 1] += offsets_[r];
    adjacent_.resize(offsets_[count]);
    std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
    touching_pairs(labels, width, height, last, [&](uint32_t a, uint32_t b) {
        adjacent_[fill[a]++] = b;
        adjacent_[fill[b]++] = a;
    });
}

std::array<uint8_t, 3> RegionGraph::mean_color(uint32_t root) const {
    std::array<uint8_t, 3> color{};
    for (int c = 0; c < 3; ++c) {
        color[c] = static_cast<uint8_t>((uint64_t{sum_[root][c]} + area_[root] / 2) / area_[root]);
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
    next_member_[last_member_[root]] = other;
    last_member_[root] = last_member_[other];
    return root;
}

void RegionGraph::merge_similar(double difference) {
    // Closest pairs first, in steps of 1/16 of a colour level: a bucket queue keeps
    // this linear in the number of pairs where a heap would dominate the whole trace.
    constexpr double kSteps = 16;
    auto bucket_of = [&](double d) { return static_cast<size_t>(d * kSteps); };
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> buckets(bucket_of(difference) + 1);
    for (uint32_t a = 0; a + 1 < offsets_.size(); ++a) {
        for (uint32_t k = offsets_[a]; k < offsets_[a + 1]; ++k) {
            uint32_t b = adjacent_[k];
            if (a > b) continue;
            double d = distance(a, b);
            if (d < difference) buckets[bucket_of(d)].emplace_back(a, b);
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

// The neighbour of a root with the closest colour (then the larger, then the first),
// or the root itself when it has none. A small region has few members (each at least
// a pixel), so walking the neighbours of all its members stays cheap.
uint32_t RegionGraph::closest_neighbour(uint32_t root) {
    uint32_t best = root;
    double best_distance = 0;
    for (uint32_t member = root; member != kEndOfChain; member = next_member_[member]) {
        for (uint32_t k = offsets_[member]; k < offsets_[member + 1]; ++k) {
            uint32_t n = sets_.find(adjacent_[k]);
            if (n == root) continue;
            double d = distance(root, n);
            bool better = best == root || d < best_distance ||
                          (d == best_distance && (area_[n] > area_[best] || (area_[n] == area_[best] && n < best)));
            if (better) best = n, best_distance = d;
        }
    }
    return best;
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
        uint32_t best = closest_neighbour(r);
        if (best == r) continue;  // the whole picture is one region
        uint32_t root = merge(r, best);
        if (area_[root] < min_area) queue.emplace(area_[root], root);
    }
}

}  // namespace cedar::trace
