/*
 * Size gates for the codecs: one weighs a picture's buffers against the decoding allowance, the
 * other holds an encoder's sides to a given maximum. Both work from plain numbers, so they can run
 * before any pixel buffer is allocated.
 */
#include <string>

#include "engine/image/codec.h"

namespace cedar::image_io {

Result<void> check_decode_size(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t other_bytes) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // Tested first, because a zero side makes the product 0, which would pass the limit below.
    if (width == 0 || height == 0) return fail("The image dimensions " + size + " are invalid");
    // Both sides fit in 32 bits, so the product needs 128 bits only with the multiplier.
    const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * bytes_per_pixel + other_bytes;
    // Exactly the limit still passes: 8192 x 16384 pixels at 4 bytes need 536870912, and one more
    // byte in `other_bytes` is refused.
    if (needed > kDecodeMemoryLimit)
        return fail("Memory limit exceeded: an image of " + size + " pixels needs more than the " +
                    std::to_string(kDecodeMemoryLimit) + " bytes allowed for decoding");
    return {};
}

Result<void> check_encode_size(const PixelView& view, uint32_t max_side, const char* format) {
    if (view.width == 0 || view.height == 0 || view.width > max_side || view.height > max_side)
        return fail(std::string(format) + " cannot encode an image of " + std::to_string(view.width) + " x " +
                    std::to_string(view.height) + " pixels (each side must be 1 to " + std::to_string(max_side) + ")");
    return {};
}

}  // namespace cedar::image_io
