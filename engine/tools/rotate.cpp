/*
 * Turns and mirrors an image in one pass, by computing for every input pixel its place in a new
 * buffer. The mapping is one to one, so the parallel rows never write the same output pixel and no
 * output pixel is left unset.
 */
#include <cstring>

#include "engine/tools/operations.h"

namespace cedar {
namespace {

enum class Turn { none, quarter, half, three_quarters };

// Whole turns drop out, so 450 is a quarter turn; an angle such as 45 counts as no turn.
Turn turn_of(uint32_t degrees) {
    switch (degrees % 360) {
        case 90: return Turn::quarter;
        case 180: return Turn::half;
        case 270: return Turn::three_quarters;
        default: return Turn::none;
    }
}

// Where input pixel (x, y) of a W x H image lands after the turn.
struct Landing {
    uint64_t x, y;
};

// A quarter turn of a 3 x 2 image, giving 2 x 3, sends (0, 0) to (1, 0) and (2, 1) to (0, 2).
Landing turned(Turn turn, uint64_t x, uint64_t y, uint64_t W, uint64_t H) {
    switch (turn) {
        case Turn::quarter: return {H - 1 - y, x};
        case Turn::half: return {W - 1 - x, H - 1 - y};
        case Turn::three_quarters: return {y, W - 1 - x};
        case Turn::none: break;
    }
    return {x, y};
}

}  // namespace

RgbaImage apply_rotate(RgbaImage image, const Rotate& rotate) {
    const Turn turn = turn_of(rotate.degrees);
    if (turn == Turn::none && !rotate.flipH && !rotate.flipV) return image;
    const uint64_t W = image.width;
    const uint64_t H = image.height;
    const bool sideways = turn == Turn::quarter || turn == Turn::three_quarters;
    RgbaImage out{sideways ? image.height : image.width, sideways ? image.width : image.height,
                  std::vector<uint8_t>(image.pixels.size())};
    const uint64_t out_w = out.width;
    const uint64_t out_h = out.height;
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < static_cast<int64_t>(H); ++y) {
        for (uint64_t x = 0; x < W; ++x) {
            Landing to = turned(turn, x, static_cast<uint64_t>(y), W, H);
            // The flips follow the turn, so they mirror within the output's sides, which a
            // sideways turn has swapped.
            if (rotate.flipH) to.x = out_w - 1 - to.x;
            if (rotate.flipV) to.y = out_h - 1 - to.y;
            std::memcpy(&out.pixels[(to.y * out_w + to.x) * 4], &image.pixels[(y * W + x) * 4], 4);
        }
    }
    return out;
}

}  // namespace cedar
