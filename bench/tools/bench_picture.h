#pragma once
// A 12-megapixel stand-in for a photo: smooth colour fields with fine detail and a
// uniform white border of 40 pixels, so that trim has something to cut.

#include "engine/image/image_types.h"

namespace cedar::bench {

RgbaImage photo_like(uint32_t width, uint32_t height);

}  // namespace cedar::bench
