/*
 * Refuses a picture with an empty or oversized side before encoding; the limit itself is allowed,
 * so with a maximum of 16383 only 16384 and above fail.
 */
#include <string>

#include "engine/tools/write_output_encoders.h"

namespace cedar::output_encoders {

Result<void> check_encoder_size(uint32_t width, uint32_t height, uint32_t max_side, std::string_view format) {
    if (width == 0 || height == 0 || width > max_side || height > max_side) {
        return fail("a " + std::to_string(width) + " x " + std::to_string(height) + " image cannot be encoded as " +
                    std::string(format) + ": each side must be 1 to " + std::to_string(max_side) + " pixels");
    }
    return {};
}

}  // namespace cedar::output_encoders
