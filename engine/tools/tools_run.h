#pragma once
// The tools run: an ordered list of operations applied to one image, with progress before
// each operation and cancellation through the progress callback.

#include <span>
#include <string_view>

#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"
#include "engine/tools/tools_context.h"

namespace cedar {

// The label the progress callback gets before an operation of this kind.
std::string_view step_label(const Op& op);

// Applies one operation. Only a cancelled upscale yields `Cancelled`.
ToolsResult<RgbaImage> apply_tool_op(RgbaImage image, const Op& op, ToolsContext& context);

// Applies `ops` in order. Before operation i of n the context's callback, when present,
// gets (i / n, label) and may stop the run; it is never called after the last operation,
// whose completion is the caller's to report.
ToolsRunResult apply_tool_ops(RgbaImage image, std::span<const Op> ops, ToolsContext& context);

}  // namespace cedar
