#pragma once
// What the stand-in model set (tests/models/make_edit_models.py) makes of an edit, derived
// by hand from the picture, the prompt's ids and the set's tables with the weights the
// generator script states; none of the engine's own preparation of model inputs is used,
// so a value fed to the wrong input, level or position shows as a difference.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/edit/edit.h"

namespace cedar {

struct StandInEdit {
    std::vector<float> cond;       // the language model's rows after the first 64, 2560 values each
    std::vector<float> reference;  // the reference latent tokens, 128 values each, row by row
    std::vector<float> final;      // the target tokens after sampling, 128 values each
};

// `picture` must be square with a side that is a multiple of 32 from 256 to 384: then neither
// the vision picture nor the working picture is resampled, and both are `picture` itself.
StandInEdit expected_stand_in_edit(const Engine& engine, const RgbImage& picture, std::span<const int64_t> ids);

// The stand-in encoder's tokens of the working picture: for each 16 x 16 block, row by row,
// 128 channels, channel k the block's top-left sample of colour k mod 3 as p / 127.5 - 1.
std::vector<float> expected_reference(const RgbImage& working);

// A file of raw little-endian floats, as the dump and the generator's examples write them;
// empty when it cannot be read.
std::vector<float> read_floats(const std::filesystem::path& file);

// Empty when every value lies within `tolerance` x max(1, |expected|) of the expected one;
// else how many differ and the first of them, by row of `row_width` values and column.
std::string differences(std::span<const float> actual, std::span<const float> expected, size_t row_width,
                        double tolerance);

}  // namespace cedar
