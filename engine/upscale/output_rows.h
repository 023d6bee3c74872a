#pragma once
// Where the finished x4 rows go: straight into the output when the output is the x4
// picture, else through the cubic halving, a strip at a time, so that the whole x4
// picture is never held.

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "engine/image/image_types.h"
#include "engine/upscale/band_sums.h"

namespace cedar {

class OutputRows {
public:
    // The output of a width x height input enlarged by `factor` (4 or 2): colour still to
    // come, alpha 255.
    OutputRows(uint32_t width, uint32_t height, uint32_t factor);

    // Takes the band's final rows, those above grid row `end`.
    Result<void> take_from(BandSums& band, uint32_t end);

    // The output, once the band's last row has been taken.
    RgbaImage release() { return std::move(out_); }

private:
    Result<void> halve_staged(uint32_t end, bool last);

    RgbaImage out_;
    uint32_t factor_;
    // The halving only: x4 rows from grid row staged_first_ on, R, G, B bytes, and how
    // many output rows are written.
    std::vector<uint8_t> staged_;
    uint32_t staged_first_ = 0;
    uint32_t halved_ = 0;
};

}  // namespace cedar
