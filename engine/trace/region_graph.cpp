#include "engine/trace/region_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <queue>

namespace cedar::trace {

namespace {

constexpr uint32_t kNoLabel = 0xFFFFFFFF;

// Calls `visit(a, b)` for every pair of different labels that touch, skipping most
// repeats of a pair along a border (each label remembers its last partner); the same
// calls on every pass.
template <class Visit>
void touching_pairs(std::span<const uint32_t> labels, uint32_t width, uint32_t height, std::vector<uint32_t>& last,
                    Visit visit) {
    std::fill(last.begin(), last.end(), kNoLabel);
    auto pair = [&](uint32_t a, uint32_t b) {
        if (a == b || last[a] == b || last[b] == a) return;
        last[a] = b;
        last[b] = a;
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

RegionGraph::RegionGraph(std::span<const uint32_t> labels, uint32_t count, const uint8_t* rgba, uint32_t width,
                         uint32_t height)
    : sets_(count), area_(count, 0), sum_(count, {0, 0, 0}), offsets_(size_t{count} + 1, 0) {
    for (size_t i = 0; i < labels.size(); ++i) {
        uint32_t r = labels[i];
        area_[r] += 1;
        for (int c = 0; c < 3; ++c) sum_[r][c] += rgba[i * 4 + c];
    }
    place_neighbours(labels, width, height);
    remove_repeated_neighbours();
}

// Two passes: count each region's neighbours, then place them.
void RegionGraph::place_neighbours(std::span<const uint32_t> labels, uint32_t width, uint32_t height) {
    uint32_t count = static_cast<uint32_t>(area_.size());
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

// A ragged border names the same neighbour many times over; about half of all entries
// are such repeats, and every one would cost a pair to check when merging.
void RegionGraph::remove_repeated_neighbours() {
    uint32_t kept = 0;
    for (uint32_t r = 0; r + 1 < offsets_.size(); ++r) {
        uint32_t begin = offsets_[r], end = offsets_[r + 1];
        std::sort(adjacent_.begin() + begin, adjacent_.begin() + end);
        offsets_[r] = kept;
        uint32_t previous = kNoLabel;
        for (uint32_t k = begin; k < end; ++k) {
            uint32_t neighbour = adjacent_[k];
            if (neighbour != previous) adjacent_[kept++] = neighbour;
            previous = neighbour;
        }
    }
    offsets_.back() = kept;
    adjacent_.resize(kept);
    adjacent_.shrink_to_fit();
}

RegionGraph::Numbering RegionGraph::number_merged() {
    Numbering numbering{.of_region = std::vector<uint32_t>(area_.size()), .roots = {}};
    for (uint32_t r = 0; r < area_.size(); ++r) {
        uint32_t root = sets_.find(r);
        // A root is the first member of its set, so it is numbered before the others.
        if (root == r) {
            numbering.of_region[r] = static_cast<uint32_t>(numbering.roots.size());
            numbering.roots.push_back(r);
        } else {
            numbering.of_region[r] = numbering.of_region[root];
        }
    }
    return numbering;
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
    // Swapping one successor of each ring joins the two rings into one.
    if (!next_member_.empty()) std::swap(next_member_[root], next_member_[other]);
    return root;
}

// Calls `visit(a, b, d)` for every pair of neighbours a < b whose mean colours differ
// by d < `difference`.
template <class Visit>
void RegionGraph::for_each_close_pair(double difference, Visit visit) const {
    for (uint32_t a = 0; a + 1 < offsets_.size(); ++a) {
        for (uint32_t k = offsets_[a]; k < offsets_[a + 1]; ++k) {
            uint32_t b = adjacent_[k];
            if (a > b) continue;
            double d = distance(a, b);
            if (d < difference) visit(a, b, d);
        }
    }
}

void RegionGraph::merge_similar(double difference) {
    // Closest pairs first, in steps of 1/16 of a colour level: a bucket queue keeps
    // this linear in the number of pairs where a heap would dominate the whole trace.
    // The first pairs are sorted into their buckets in one array counted beforehand:
    // growing a vector per bucket would hold up to twice as much.
    using Pair = std::pair<uint32_t, uint32_t>;
    constexpr double kSteps = 16;
    auto bucket_of = [&](double d) { return static_cast<size_t>(d * kSteps); };
    size_t levels = bucket_of(difference) + 1;
    std::vector<size_t> start(levels + 1, 0);
    for_each_close_pair(difference, [&](uint32_t, uint32_t, double d) { ++start[bucket_of(d) + 1]; });
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Pair> pairs(start[levels]);
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for_each_close_pair(difference, [&](uint32_t a, uint32_t b, double d) { pairs[fill[bucket_of(d)]++] = {a, b}; });
    // Pairs whose means drifted apart wait in a later bucket.
    std::vector<std::vector<Pair>> later(levels);
    auto work = [&](size_t level, Pair pair) {
        uint32_t a = sets_.find(pair.first), b = sets_.find(pair.second);
        if (a == b) return;
        double now = distance(a, b);
        if (now >= difference) return;
        if (bucket_of(now) > level) later[bucket_of(now)].emplace_back(a, b);
        else merge(a, b);
    };
    for (size_t level = 0; level < levels; ++level) {
        for (size_t i = start[level]; i < start[level + 1]; ++i) work(level, pairs[i]);
        for (Pair pair : later[level]) work(level, pair);
        std::vector<Pair>().swap(later[level]);
    }
}

// The neighbour of a root with the closest colour (then the larger, then the first),
// or the root itself when it has none. A small region has few members (each at least
// a pixel), so walking the neighbours of all its members stays cheap.
uint32_t RegionGraph::closest_neighbour(uint32_t root) {
    uint32_t best = root;
    double best_distance = 0;
    uint32_t member = root;
    do {
        for (uint32_t k = offsets_[member]; k < offsets_[member + 1]; ++k) {
            uint32_t n = sets_.find(adjacent_[k]);
            if (n == root) continue;
            double d = distance(root, n);
            bool better = best == root || d < best_distance ||
                          (d == best_distance && (area_[n] > area_[best] || (area_[n] == area_[best] && n < best)));
            if (better) best = n, best_distance = d;
        }
        member = next_member_[member];
    } while (member != root);
    return best;
}

void RegionGraph::merge_small(uint64_t min_area) {
    next_member_.resize(area_.size());
    std::iota(next_member_.begin(), next_member_.end(), 0u);
    for (uint32_t r = 0; r < area_.size(); ++r) {
        uint32_t root = sets_.find(r);
        if (root != r) std::swap(next_member_[root], next_member_[r]);
    }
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
    std::vector<uint32_t>().swap(next_member_);
}

}  // namespace cedar::trace
