#pragma once
// Regions of a first, fine segmentation and their neighbours, merged step by step.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/trace/components.h"

namespace cedar::trace {

class RegionGraph {
public:
    // Areas, colour sums and neighbours of the labelled regions (0 .. count - 1, every
    // pixel labelled) of an RGBA picture.
    RegionGraph(std::span<const uint32_t> labels, uint32_t count, const uint8_t* rgba, uint32_t width,
                uint32_t height);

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
    void place_neighbours(std::span<const uint32_t> labels, uint32_t width, uint32_t height);
    void remove_repeated_neighbours();
    double distance(uint32_t a, uint32_t b) const;
    uint32_t merge(uint32_t a, uint32_t b);
    uint32_t closest_neighbour(uint32_t root);
    template <class Visit>
    void for_each_close_pair(double difference, Visit visit) const;

    DisjointSets sets_;
    std::vector<uint32_t> area_;
    std::vector<std::array<uint32_t, 3>> sum_;  // fits: at most kMaxTracePixels * 255
    // The neighbours of each first region, all in one array (offsets_[r] .. offsets_[r + 1]).
    // A merged region's neighbours are those of its members.
    std::vector<uint32_t> offsets_;
    std::vector<uint32_t> adjacent_;
    // The members of each merged region in a ring; kept only while small regions are
    // merged, the one step that walks members.
    std::vector<uint32_t> next_member_;
};

}  // namespace cedar::trace
