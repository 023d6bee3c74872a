#pragma once
// Rounding and float-to-integer conversion as the product computes them:
// round is to the nearest integer with halves away from zero, and a conversion
// saturates (NaN gives 0, values beyond the type's range give its bound).

#include <cmath>
#include <concepts>
#include <limits>

namespace cedar {

template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<Float>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (value >= static_cast<Float>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);  // truncates toward zero
}

// std::round already rounds halves away from zero; named for the reader.
template <std::floating_point Float>
Float round_half_away(Float value) {
    return std::round(value);
}

template <std::integral Int, std::floating_point Float>
Int round_to(Float value) {
    return saturating_cast<Int>(std::round(value));
}

}  // namespace cedar
