/*
 * Prepares the vision encoder's inputs from a source picture: normalized pixel rows, rotary angles
 * and interpolated position embeddings. prepare_vision_input resizes the picture and fixes the
 * patch grid; the other two tables are then computed from that grid. All three walk the patches
 * through patch_position, so row i of each belongs to the same patch.
 */
#include "engine/edit/vision_input.h"

#include <cmath>

#include "engine/edit/sizing.h"
#include "engine/image/image.h"

namespace cedar {
namespace {

// One patch row: for R, G, B, the patch's 256 samples twice (the encoder's two frames).
void append_patch(const RgbImage& image, PatchPosition at, std::vector<float>& out) {
    // The order is channel, frame, row, column, giving 3 * 2 * 256 = 1536 values. The picture's
    // pixels are interleaved RGB, hence the factor 3 in the index.
    for (int channel = 0; channel < 3; ++channel) {
        for (int copy = 0; copy < 2; ++copy) {
            for (uint32_t y = 0; y < 16; ++y) {
                const size_t row = size_t{16 * at.row + y} * image.width;
                for (uint32_t x = 0; x < 16; ++x) {
                    out.push_back(unit_sample(image.pixels[(row + 16 * at.col + x) * 3 + channel]));
                }
            }
        }
    }
}

}  // namespace

float unit_sample(uint8_t p) { return static_cast<float>(p) / 127.5f + -1.0f; }

// grid_cols must be even and at least 2, as blocks are two patches wide. With grid_cols 4, index
// 10 is block 2, inside 2: block row 1, block column 0, so the patch is at row 3, column 0.
PatchPosition patch_position(size_t index, uint32_t grid_cols) {
    const size_t block = index / 4, inside = index % 4;
    const size_t blocks_per_row = grid_cols / 2;
    return {static_cast<uint32_t>(2 * (block / blocks_per_row) + inside / 2),
            static_cast<uint32_t>(2 * (block % blocks_per_row) + inside % 2)};
}

Result<VisionInput> prepare_vision_input(const RgbImage& source, uint32_t cap) {
    Size capped = capped_vision_size(source.width, source.height, cap);
    const RgbImage* vision = &source;
    RgbImage resized;
    // The cap and the block rounding are two separate resizes, the second working on the result of
    // the first. `resized` is declared outside the branch because `vision` may point to it.
    if (capped != Size{source.width, source.height}) {
        resized = TRY(resize_image(source, capped.width, capped.height, ResizeFilter::CatmullRom));
        vision = &resized;
    }
    Size blocks = vision_block_size(capped);
    RgbImage picture = TRY(resize_image(*vision, blocks.width, blocks.height, ResizeFilter::CatmullRom));
    VisionInput input{.grid_rows = blocks.height / 16, .grid_cols = blocks.width / 16, .pixel_values = {}};
    input.pixel_values.reserve(input.patches() * 1536);
    for (size_t i = 0; i < input.patches(); ++i) append_patch(picture, patch_position(i, input.grid_cols), input.pixel_values);
    return input;
}

std::vector<InterpEntry> interp_indices(size_t n_out, size_t n_in) {
    std::vector<InterpEntry> entries;
    for (size_t i = 0; i < n_out; ++i) {
        // The first and last outputs fall exactly on the first and last inputs. For 4 outputs from
        // 48 inputs, i = 1 gives x = 47 / 3 = 15.67: lower 15, upper 16, fraction 0.67. A single
        // output would divide by zero and takes x = 0 instead.
        double x = n_out < 2 ? 0.0 : static_cast<double>(n_in - 1) * static_cast<double>(i) / static_cast<double>(n_out - 1);
        uint64_t lower = static_cast<uint64_t>(std::floor(x));
        // Clamping upper keeps the last output, where x = n_in - 1, within the input.
        entries.push_back({lower, std::min<uint64_t>(lower + 1, n_in - 1), static_cast<float>(x - static_cast<double>(lower))});
    }
    return entries;
}

RopeTables vision_rope(const VisionInput& input, std::span<const float> inv_freq) {
    const size_t e = inv_freq.size();
    RopeTables tables;
    for (size_t i = 0; i < input.patches(); ++i) {
        PatchPosition at = patch_position(i, input.grid_cols);
        for (size_t s = 0; s < 64; ++s) {
            // Runs of e angles alternate between row and column. With 16 frequencies, angles 0-15
            // use the row, 16-31 the column, then both repeat. inv_freq must not be empty.
            const double position = (s / e) % 2 == 0 ? at.row : at.col;
            append_angle(tables, position * static_cast<double>(inv_freq[s % e]));
        }
    }
    return tables;
}

std::vector<float> vision_pos_embeds(const VisionInput& input, std::span<const float> grid) {
    const auto rows = interp_indices(input.grid_rows, 48), cols = interp_indices(input.grid_cols, 48);
    std::vector<float> out;
    out.reserve(input.patches() * 1024);
    for (size_t i = 0; i < input.patches(); ++i) {
        PatchPosition at = patch_position(i, input.grid_cols);
        const InterpEntry& ry = rows[at.row];
        const InterpEntry& cx = cols[at.col];
        const float fy = ry.fraction, fx = cx.fraction;
        // Bilinear weights, which add up to 1; the first digit is the row neighbour, the second
        // the column neighbour.
        const float w00 = (1.0f - fy) * (1.0f - fx), w01 = (1.0f - fy) * fx, w10 = fy * (1.0f - fx), w11 = fy * fx;
        // `grid` is stored row by row with 1024 values a cell, so it must hold 48 * 48 * 1024
        // floats.
        const float* e00 = &grid[(ry.lower * 48 + cx.lower) * 1024];
        const float* e01 = &grid[(ry.lower * 48 + cx.upper) * 1024];
        const float* e10 = &grid[(ry.upper * 48 + cx.lower) * 1024];
        const float* e11 = &grid[(ry.upper * 48 + cx.upper) * 1024];
        for (size_t k = 0; k < 1024; ++k) out.push_back(w00 * e00[k] + w01 * e01[k] + w10 * e10[k] + w11 * e11[k]);
    }
    return out;
}

}  // namespace cedar
