#pragma once
// What one upscale holds at its peak, counted before anything is allocated.

#include <cstdint>

#include "common/error.h"

namespace cedar {

// The most working memory one upscale may hold: 3 GiB. A 24-megapixel photo enlarged x4
// with an alpha plane needs about 2.3 GiB.
inline constexpr uint64_t kMaxUpscaleBytes = uint64_t{3} << 30;

// The bytes an upscale of a width x height input enlarged by `factor` (4 or 2) holds at
// its peak: the input's colour, the output, the band of sums over one row of tiles, for
// the halving the x4 rows waiting for it and their resize, and with `alpha` the alpha
// plane at both sizes and its resize.
uint64_t upscale_working_bytes(uint32_t width, uint32_t height, uint32_t factor, bool alpha);

// Fails with "upscale: a result of {w} x {h} pixels needs {n} MiB of working memory,
// above the limit of 3072 MiB" when upscale_working_bytes exceeds kMaxUpscaleBytes.
Result<void> check_upscale_memory(uint32_t width, uint32_t height, uint32_t factor, bool alpha);

}  // namespace cedar
