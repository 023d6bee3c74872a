/*
 * Wraps the instruction and the image pads in a fixed chat conversation and encodes it into token
 * ids. The length check is separate: build_prompt_ids accepts any length, so callers must check
 * first.
 */
#include <string>

#include "engine/edit/edit.h"

namespace cedar {
namespace {

// Tied to kDroppedPositions in the conditioning code: rewording this text changes its token count
// and so shifts what the cut of 64 positions removes.
constexpr std::string_view system_text =
    "Describe the key features of the input image (color, shape, size, texture, objects, background), then "
    "explain how the user's text instruction should alter or modify the image. Generate a new image that meets "
    "the user's requirements while maintaining consistency with the original input where appropriate.";

constexpr std::string_view image_pad = "<|image_pad|>";

}  // namespace

Result<void> check_instruction_length(std::string_view instruction) {
    // Counts bytes, not characters: 4096 bytes pass, while 2000 characters of three bytes each are
    // refused.
    if (instruction.size() <= kMaxInstructionBytes) return {};
    return fail("the instruction is too long: " + std::to_string(instruction.size()) + " bytes, at most " +
                std::to_string(kMaxInstructionBytes));
}

Result<std::vector<int64_t>> build_prompt_ids(const Tokenizer& tokenizer, std::string_view instruction,
                                              size_t image_tokens) {
    std::string prompt = "<|im_start|>system\n";
    prompt += system_text;
    prompt += "<|im_end|>\n<|im_start|>user\n";
    prompt += "Image 1: <|vision_start|>";
    // The extra 64 bytes cover the closing markers, which take 48.
    prompt.reserve(prompt.size() + image_tokens * image_pad.size() + instruction.size() + 64);
    for (size_t i = 0; i < image_tokens; ++i) prompt += image_pad;
    prompt += "<|vision_end|>";
    prompt += instruction;
    prompt += "<|im_end|>\n<|im_start|>assistant\n\n";
    auto ids = TRY(tokenizer.encode(prompt));
    return std::vector<int64_t>(ids.begin(), ids.end());
}

}  // namespace cedar
