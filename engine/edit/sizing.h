#pragma once
// The sizes of an edit: the working size of the reference and the result, and the vision
// encoder's picture size.

#include <cstdint>
#include <optional>

#include "common/error.h"

namespace cedar {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The long side is `max_size` (else the source's), the short side keeps the aspect ratio,
// both are rounded down to multiples of 16 and at least 16. Refuses a working size above
// kMaxEditPixels.
Result<Size> working_size(uint32_t width, uint32_t height, std::optional<uint32_t> max_size);

// The source scaled so that its long side is at most `cap` (0: no cap), each side at least 1.
Size capped_vision_size(uint32_t width, uint32_t height, uint32_t cap);

// The vision picture's size in multiples of 32, its pixel count kept between 65,536 and
// 16,777,216 by rescaling.
Size vision_block_size(Size vision);

}  // namespace cedar
