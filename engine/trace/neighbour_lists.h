#pragma once
// The regions that touch each region of a labelled picture, built band by band of rows.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace cedar::trace {

class NeighbourLists {
public:
    // The regions (0 .. count - 1, every pixel labelled) come in bands of `band_rows`
    // rows, worked on in parallel: no region lies in two bands, and each band's regions
    // are numbered after those of the band above. With `tight`, the lists are copied to
    // their exact size once repeats are gone: worth it for lists that live long beside
    // other large buffers, not for brief ones, where the copy costs more than it saves.
    NeighbourLists(std::span<const uint32_t> labels, uint32_t count, uint32_t width, uint32_t height,
                   uint32_t band_rows, bool tight);

    // The neighbours of a region, sorted, each once.
    std::span<const uint32_t> of(uint32_t region) const;

    // All lists side by side, region after region, number the entries: a pair of
    // neighbours in four bytes.
    uint32_t first_entry(uint32_t region) const;
    // The region whose list holds an entry, and the neighbour the entry names.
    std::pair<uint32_t, uint32_t> entry(uint32_t index) const;

    // The lists of one band, for its regions first .. first + offsets.size() - 2.
    struct Band {
        uint32_t first = 0;
        uint32_t first_entry = 0;
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> adjacent;
    };

private:
    const Band& band_of(uint32_t region) const;
    void index_blocks();

    static constexpr size_t kEntriesPerBlock = 64;

    // Each band keeps its own lists: gathering them into one array would hold them twice.
    std::vector<Band> bands_;
    std::vector<uint32_t> region_of_block_;  // of the first entry of each block of entries
};

}  // namespace cedar::trace
