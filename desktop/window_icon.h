#pragma once
// The window icon, 32 × 32 RGBA with straight alpha, rows from the top; made from
// icons/icon.svg when the program is built.

#include <cstdint>

namespace cedar {

inline constexpr int kWindowIconSize = 32;
extern const uint8_t kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace cedar
