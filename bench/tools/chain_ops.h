#pragma once
// The Tools tab's usual cleanup as the benchmarks run it: trim the border, fit into
// 1600 x 1600, then brightness, contrast, saturation and sharpening in one adjust step.

#include <vector>

#include "engine/tools/tool_types.h"

namespace cedar::bench {

inline std::vector<Op> chain_ops() {
    Resize resize;
    resize.width = 1600;
    resize.height = 1600;
    Adjust adjust;
    adjust.brightness = 4;  // 4 x 2.55 = 10.2
    adjust.contrast = 10;
    adjust.saturation = 10;
    adjust.sharpen = 50;
    return {Trim{}, resize, adjust};
}

}  // namespace cedar::bench
