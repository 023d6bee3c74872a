#pragma once
// round_to<uint8_t> for the pixel loops of the tools: the same byte for every float (halves
// away from zero, saturating, NaN to 0), written without a library call or a branch so
// that the loops that use it vectorise.

#include <algorithm>
#include <cstdint>

namespace cedar {

inline uint8_t round_to_byte(float value) {
    // Twice the value, within [-2, 512] (std::max answers -2 for NaN), is exact; its
    // truncation is its floor where it is not negative, and (floor(2 v) + 1) / 2 is v
    // rounded half up. Every negative value ends at 0, as it does rounded away from zero.
    const float twice = std::min(std::max(-2.0f, value * 2.0f), 512.0f);
    return static_cast<uint8_t>(std::clamp((static_cast<int32_t>(twice) + 1) >> 1, 0, 255));
}

}  // namespace cedar
