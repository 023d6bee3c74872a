#pragma once
// Colour sums for the rows of the x4 grid that tiles may still add to. Tiles come row of
// tiles by row of tiles, and no tile starts above the one before, so once the next row of
// tiles begins below a grid row, that row's means are final: it is written out as bytes
// and leaves the band. The band holds about one row of tiles, not the whole picture.

#include <cstdint>
#include <vector>

#include "engine/upscale/upscale.h"

namespace cedar {

class BandSums {
public:
    // The x4 grid's size.
    BandSums(uint32_t width, uint32_t height) : width_(width), height_(height) {}

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // The first grid row not yet written out.
    uint32_t first_row() const { return first_; }

    // Adds the tile's output with its top-left corner at (left, top) of the grid, clipped
    // to the grid, weight 1 a pixel. `top` is never above first_row().
    void add(uint64_t left, uint64_t top, const TileOutput& out);

    // Writes the plain means of rows first_row() up to `end` as R, G, B bytes, a pixel every
    // `pixel_stride` bytes and rows one after the other from `out`, and drops those rows.
    void finish_rows(uint32_t end, uint8_t* out, size_t pixel_stride);

private:
    // Where a tile's output landed on the grid, right and bottom exclusive.
    struct Reach {
        uint32_t left, top, right, bottom;
    };

    void hold_rows_to(uint32_t end);
    float* sums_of(uint32_t row) { return &sums_[size_t{row - first_} * width_ * 3]; }
    void count_weights(uint32_t row);
    void finish_row(uint32_t row, uint8_t* out, size_t pixel_stride);

    uint32_t width_;
    uint32_t height_;
    uint32_t first_ = 0;
    uint32_t held_ = 0;  // rows from first_ that tiles have reached
    // For each held row the R, G and B sums one after the other, then zeros for rows
    // beyond held_ that a later tile may reach.
    std::vector<float> sums_;
    // The tiles that reached rows still held. A pixel's weight is the number of tiles that
    // covered it, counted row by row when the row is finished rather than stored.
    std::vector<Reach> reaches_;
    // One row's weights and its bytes, plane by plane.
    std::vector<float> weights_;
    std::vector<uint8_t> bytes_;
};

}  // namespace cedar
