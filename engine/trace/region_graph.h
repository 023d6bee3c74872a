#pragma once
// Regions of a first, fine segmentation and their neighbours, merged step by step.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/trace/components.h"
#include "engine/trace/neighbour_lists.h"

namespace cedar::trace {

class RegionGraph {
public:
    // Areas, colour sums and neighbours of the labelled regions (0 .. count - 1, every
    // pixel labelled) of an RGBA picture, in bands of `band_rows` rows and `tight` or
    // not as NeighbourLists takes them.
    RegionGraph(std::span<const uint32_t> labels, uint32_t count, const uint8_t* rgba, uint32_t width,
                uint32_t height, uint32_t band_rows, bool tight);

    // Merges neighbours whose mean colours differ by less than `difference`, closest
    // pairs first.
    void merge_similar(double difference);
    // Merges every region smaller than `min_area` into its closest neighbour, smallest
    // regions first.
    void merge_small(uint64_t min_area);

    // The merged regions, numbered in the order of their first member: the number of
    // each region's merged region, and the root of each number.
    struct Numbering {
        std::vector<uint32_t> of_region;
        std::vector<uint32_t> roots;
    };
    Numbering number_merged();
    uint64_t area(uint32_t root) const { return area_[root]; }
    // Mean colour of a root region, rounded.
    std::array<uint8_t, 3> mean_color(uint32_t root) const;

private:
    double distance(uint32_t a, uint32_t b) const;
    uint32_t merge(uint32_t a, uint32_t b);
    uint32_t closest_neighbour(uint32_t root);
    template <class Visit>
    void for_each_close_pair(double difference, uint32_t a_begin, uint32_t a_end, Visit visit) const;
    using Pair = std::pair<uint32_t, uint32_t>;
    // Pairs sorted by distance in steps of 1/16 of a colour level.
    static size_t bucket_of(double distance) { return static_cast<size_t>(distance * 16); }
    template <class Kept>
    struct Buckets {
        std::vector<size_t> start;  // of each bucket in `pairs`, and the end
        std::vector<Kept> pairs;
    };
    template <class Kept, class Keep>
    Buckets<Kept> close_pairs(double difference, Keep keep) const;
    void prefetch(Pair pair) const;
    template <class Kept, class Pair_of>
    void merge_closest_first(double difference, const Buckets<Kept>& buckets, Pair_of pair_of);

    DisjointSets sets_;
    std::vector<uint32_t> area_;
    std::vector<std::array<uint32_t, 3>> sum_;  // fits: at most kMaxTracePixels * 255
    // The neighbours of each first region; a merged region's neighbours are those of
    // its members.
    NeighbourLists neighbours_;
    bool tight_;
    // The members of each merged region in a ring; kept only while small regions are
    // merged, the one step that walks members.
    std::vector<uint32_t> next_member_;
};

}  // namespace cedar::trace
