/*
 * Moves one image through a list of operations, so that each works on the result of the one
 * before. The operation's variant alternative selects a run_op overload, and its index selects the
 * progress label. Failures travel as values: the loop stops at the first one and returns it as
 * cancelled or as an error, without the partly edited image.
 */
#include "engine/tools/tools_run.h"

#include <array>
#include <new>
#include <string>
#include <utility>

#include "engine/tools/operations.h"
#include "engine/tools/watermark.h"
#include "engine/upscale/upscale.h"

namespace cedar {
namespace {

// Looked up by the variant's index, so the order must follow the alternatives of Op; a swapped
// pair would still compile and show wrong labels.
constexpr std::array<std::string_view, 10> kStepLabels{
    "Straightening", "Trimming borders", "Cropping", "Resizing", "Upscaling",
    "Adding shadow", "Background",       "Watermark", "Adjusting", "Rotating"};

// The stored orientation is applied while loading, wherever straighten stands in the list.
ToolsResult<RgbaImage> run_op(RgbaImage image, const Straighten&, ToolsContext&) { return image; }

ToolsResult<RgbaImage> run_op(RgbaImage image, const Trim& op, ToolsContext&) {
    return apply_trim(std::move(image), op);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Crop& op, ToolsContext&) {
    return apply_crop(std::move(image), op);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Resize& op, ToolsContext&) {
    return apply_resize(std::move(image), op);
}

// The only operation that can be cancelled: it asks the callback again before each tile.
ToolsResult<RgbaImage> run_op(RgbaImage image, const Upscale& op, ToolsContext& context) {
    return upscale_image(std::move(image), op.scale, op.model, context);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Shadow& op, ToolsContext&) {
    return apply_shadow(std::move(image), op);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Background& op, ToolsContext&) {
    return apply_background(std::move(image), op);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Watermark& op, ToolsContext& context) {
    return apply_watermark(std::move(image), op, context);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Adjust& op, ToolsContext&) {
    return adjust_image(std::move(image), op);
}

ToolsResult<RgbaImage> run_op(RgbaImage image, const Rotate& op, ToolsContext&) {
    return apply_rotate(std::move(image), op);
}

}  // namespace

std::string_view step_label(const Op& op) { return kStepLabels[op.index()]; }

ToolsResult<RgbaImage> apply_tool_op(RgbaImage image, const Op& op, ToolsContext& context) {
    // Sizes within the pixel cap can still exceed what the system will give; that ends this
    // operation, not the program.
    try {
        // The visit compiles only while every alternative of Op has a run_op overload, so a new
        // kind of operation needs one here.
        return std::visit([&](const auto& record) { return run_op(std::move(image), record, context); }, op);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ToolsError(Error("not enough memory for " + std::string(op_kind_name(op)))));
    }
}

ToolsRunResult apply_tool_ops(RgbaImage image, std::span<const Op> ops, ToolsContext& context) {
    const float n = static_cast<float>(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        // With four operations the callback gets 0, 0.25, 0.5 and 0.75. An empty list skips the
        // loop, so n is never zero in the division.
        if (context.progress && !context.progress(static_cast<float>(i) / n, step_label(ops[i]))) {
            return Cancelled{};
        }
        // From here until the assignment at the end of the loop body, image is moved from and must
        // not be read.
        ToolsResult<RgbaImage> next = apply_tool_op(std::move(image), ops[i], context);
        if (!next) {
            // Cancellation has to be ruled out first, because std::get throws when the variant
            // holds the other alternative.
            if (is_cancelled(next.error())) return Cancelled{};
            return std::get<Error>(std::move(next).error());
        }
        image = std::move(*next);
    }
    return image;
}

}  // namespace cedar
