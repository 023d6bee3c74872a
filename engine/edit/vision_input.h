#pragma once
// The first half of an edit: the vision encoder's inputs from the source picture, and the
// language model's conditioning from the image tokens and the instruction.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/edit/edit.h"

namespace cedar {

// The vision picture cut into 16 x 16 patches, in patch order: 2 x 2 blocks row by row,
// inside a block top-left, top-right, bottom-left, bottom-right.
struct VisionInput {
    uint32_t grid_rows = 0;  // gh
    uint32_t grid_cols = 0;  // gw
    std::vector<float> pixel_values;  // one row of 1536 values per patch

    size_t patches() const { return size_t{grid_rows} * grid_cols; }
};

// An 8-bit sample as the models read it: p / 127.5 - 1 in single precision (0 -> -1, 255 -> 1).
float unit_sample(uint8_t p);

struct PatchPosition {
    uint32_t row = 0;
    uint32_t col = 0;
};

// Position of patch `index` in patch order, for a grid `grid_cols` patches wide.
PatchPosition patch_position(size_t index, uint32_t grid_cols);

// The vision picture (capped, sized in multiples of 32) and its patch rows.
Result<VisionInput> prepare_vision_input(const RgbImage& source, uint32_t cap);

struct InterpEntry {
    uint64_t lower = 0;
    uint64_t upper = 0;
    float fraction = 0;
};

// Align-corners linear interpolation of n_in samples onto n_out.
std::vector<InterpEntry> interp_indices(size_t n_out, size_t n_in);

// "cos" and "sin" of the vision encoder: 64 angles per patch.
RopeTables vision_rope(const VisionInput& input, std::span<const float> inv_freq);

// "pos_embeds": the 48 x 48 grid of 1024 values interpolated at every patch.
std::vector<float> vision_pos_embeds(const VisionInput& input, std::span<const float> grid);

// The language model's conditioning: rows of 2560 values.
struct Conditioning {
    std::vector<float> values;
    size_t rows = 0;
};

// Runs the vision encoder and the language model once each.
Result<Conditioning> condition(const Engine& engine, const VisionInput& input, std::string_view instruction,
                               Session& vision, Session& lm);

}  // namespace cedar
