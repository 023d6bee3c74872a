// The step a preview and every file of a run share: read the picture, apply the list.

#include <algorithm>
#include <variant>

#include "desktop/tools/tools_jobs.h"
#include "engine/image/image.h"
#include "engine/tools/tools_run.h"

namespace cedar {
namespace {

bool holds_straighten(std::span<const Op> ops) {
    return std::ranges::any_of(ops, [](const Op& op) { return std::holds_alternative<Straighten>(op); });
}

}  // namespace

ToolsRunResult load_and_apply(const std::string& path, std::span<const Op> ops, ToolsContext& context) {
    auto image = load_image(path, holds_straighten(ops));
    if (!image) return std::move(image).error();
    return apply_tool_ops(std::move(*image), ops, context);
}

}  // namespace cedar
