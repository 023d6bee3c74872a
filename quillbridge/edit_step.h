#pragma once
// The edit itself, run by the engine without progress reports.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/edit/edit.h"
#include "engine/image/image_types.h"

namespace cedar {

Result<RgbImage> edit_source_image(Engine& engine, const RgbImage& source, std::string_view instruction,
                                   std::optional<uint32_t> max_size);

}  // namespace cedar
