#include "engine/upscale/upscale_memory.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/upscale/upscale.h"

namespace cedar {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

uint64_t upscale_working_bytes(uint32_t width, uint32_t height, uint32_t factor, bool alpha) {
    // In doubles: exact far beyond the limit, and no product can wrap.
    const double w = width, h = height, f = factor, out_pixels = f * w * f * h;
    const double grid_width = 4.0 * w, band_rows = 4.0 * std::min<double>(h, kUpscaleTileSide);
    double bytes = 3.0 * w * h + 4.0 * out_pixels;
    bytes += band_rows * grid_width * 16.0;  // three float sums and a float weight a pixel
    // Staged rows, the strip's half-height intermediate and its halved rows.
    if (factor != 4) bytes += (band_rows + 8.0) * grid_width * 3.0 * 1.75;
    if (alpha) bytes += w * h + f * w * h + out_pixels;
    return bytes >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

Result<void> check_upscale_memory(uint32_t width, uint32_t height, uint32_t factor, bool alpha) {
    const uint64_t bytes = upscale_working_bytes(width, height, factor, alpha);
    if (bytes <= kMaxUpscaleBytes) return {};
    return fail("upscale: a result of " + std::to_string(uint64_t{width} * factor) + " x " +
                std::to_string(uint64_t{height} * factor) + " pixels needs " +
                std::to_string(static_cast<uint64_t>(std::ceil(static_cast<double>(bytes) / kMiB))) +
                " MiB of working memory, above the limit of " + std::to_string(kMaxUpscaleBytes >> 20) + " MiB");
}

}  // namespace cedar
