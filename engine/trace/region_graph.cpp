#include "engine/trace/region_graph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <queue>
#include <type_traits>

#include <omp.h>

namespace cedar::trace {

RegionGraph::RegionGraph(std::span<const uint32_t> labels, uint32_t count, const uint8_t* rgba, uint32_t width,
                         uint32_t height, uint32_t band_rows, bool tight)
    : sets_(count),
      area_(count, 0),
      sum_(count, {0, 0, 0}),
      neighbours_(labels, count, width, height, band_rows, tight),
      tight_(tight) {
    const uint32_t bands = (height + band_rows - 1) / band_rows;
#pragma omp parallel for schedule(static) if (bands > 1)
    for (uint32_t band = 0; band < bands; ++band) {
        size_t end = std::min(labels.size(), size_t{band + 1} * band_rows * width);
        for (size_t i = size_t{band} * band_rows * width; i < end; ++i) {
            uint32_t r = labels[i];
            area_[r] += 1;
            for (int c = 0; c < 3; ++c) sum_[r][c] += rgba[i * 4 + c];
        }
    }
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

void RegionGraph::prefetch(Pair pair) const {
    for (uint32_t r : {pair.first, pair.second}) {
        sets_.prefetch(r);
        __builtin_prefetch(&area_[r]);
        __builtin_prefetch(&sum_[r]);
    }
}

// Calls `visit(a, b, entry, d)` for every pair of neighbours a < b, a in
// [a_begin, a_end), whose mean colours differ by d < `difference`, with the entry of b
// in a's list.
template <class Visit>
void RegionGraph::for_each_close_pair(double difference, uint32_t a_begin, uint32_t a_end, Visit visit) const {
    for (uint32_t a = a_begin; a < a_end; ++a) {
        uint32_t entry = neighbours_.first_entry(a);
        for (uint32_t b : neighbours_.of(a)) {
            if (a < b) {
                double d = distance(a, b);
                if (d < difference) visit(a, b, entry, d);
            }
            ++entry;
        }
    }
}

// Every pair of neighbours closer than `difference`, a < b, kept as `keep(a, b, entry)`
// makes it, sorted into buckets by distance, in order of a and then b within each
// bucket. The regions are cut into one range a thread; each range counts its pairs
// per bucket, then fills its share of each bucket.
template <class Kept, class Keep>
RegionGraph::Buckets<Kept> RegionGraph::close_pairs(double difference, Keep keep) const {
    const uint32_t count = static_cast<uint32_t>(area_.size());
    const size_t levels = bucket_of(difference) + 1;
    const uint32_t ranges = count > 65536 && !omp_in_parallel() ? static_cast<uint32_t>(omp_get_max_threads()) : 1;
    auto range_begin = [&](uint32_t range) { return static_cast<uint32_t>(uint64_t{count} * range / ranges); };
    std::vector<std::vector<size_t>> fill(ranges, std::vector<size_t>(levels, 0));
#pragma omp parallel for schedule(static) if (ranges > 1)
    for (uint32_t range = 0; range < ranges; ++range) {
        for_each_close_pair(difference, range_begin(range), range_begin(range + 1),
                            [&](uint32_t, uint32_t, uint32_t, double d) { ++fill[range][bucket_of(d)]; });
    }
    Buckets<Kept> out{.start = std::vector<size_t>(levels + 1, 0), .pairs = {}};
    for (size_t level = 0; level < levels; ++level) {
        out.start[level + 1] = out.start[level];
        for (uint32_t range = 0; range < ranges; ++range) {
            size_t pairs = fill[range][level];
            fill[range][level] = out.start[level + 1];
            out.start[level + 1] += pairs;
        }
    }
    out.pairs.resize(out.start[levels]);
#pragma omp parallel for schedule(static) if (ranges > 1)
    for (uint32_t range = 0; range < ranges; ++range) {
        for_each_close_pair(difference, range_begin(range), range_begin(range + 1),
                            [&](uint32_t a, uint32_t b, uint32_t entry, double d) {
                                out.pairs[fill[range][bucket_of(d)]++] = keep(a, b, entry);
                            });
    }
    return out;
}

// Closest pairs first, in steps of 1/16 of a colour level: a bucket queue keeps this
// linear in the number of pairs where a heap would dominate the whole trace. The first
// pairs are sorted into their buckets in one array counted beforehand: growing a
// vector per bucket would hold up to twice as much. `pair_of` gives the pair of what
// is kept, unless pairs are kept whole.
template <class Kept, class Pair_of>
void RegionGraph::merge_closest_first(double difference, const Buckets<Kept>& buckets, Pair_of pair_of) {
    const size_t levels = buckets.start.size() - 1;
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
    // Pairs come in no order of place: each one's data is fetched well before its turn.
    auto work_through = [&](size_t level, std::span<const Pair> pairs) {
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i + kAhead < pairs.size()) prefetch(pairs[i + kAhead]);
            work(level, pairs[i]);
        }
    };
    std::vector<Pair> decoded;
    for (size_t level = 0; level < levels; ++level) {
        size_t begin = buckets.start[level], end = buckets.start[level + 1];
        std::span<const Kept> kept = std::span(buckets.pairs).subspan(begin, end - begin);
        if constexpr (std::is_same_v<Kept, Pair>) {
            work_through(level, kept);
        } else {
            // Finding the regions of a bucket's pairs needs no merge, so it runs in parallel.
            decoded.resize(kept.size());
#pragma omp parallel for schedule(static) if (kept.size() > 4096)
            for (size_t i = 0; i < kept.size(); ++i) decoded[i] = pair_of(kept[i]);
            work_through(level, decoded);
        }
        for (Pair pair : later[level]) work(level, pair);
        std::vector<Pair>().swap(later[level]);
    }
}

// A graph that lives long beside other large buffers keeps its close pairs as entries
// of the neighbour lists, half the size; a brief one keeps them whole, sparing the
// search for each entry's region.
void RegionGraph::merge_similar(double difference) {
    if (tight_) {
        auto entry = [](uint32_t, uint32_t, uint32_t entry) { return entry; };
        merge_closest_first(difference, close_pairs<uint32_t>(difference, entry),
                            [&](uint32_t kept) { return neighbours_.entry(kept); });
    } else {
        auto whole = [](uint32_t a, uint32_t b, uint32_t) { return Pair{a, b}; };
        merge_closest_first(difference, close_pairs<Pair>(difference, whole), nullptr);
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
        for (uint32_t neighbour : neighbours_.of(member)) {
            uint32_t n = sets_.find(neighbour);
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
