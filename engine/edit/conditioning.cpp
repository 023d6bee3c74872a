/*
 * Turns a prepared picture and an instruction into the conditioning rows the sampling loop runs
 * on. The vision session goes first, because its token count decides how many image pads the
 * prompt gets. The prompt ids then choose, position by position, between a row of the embedding
 * table and the next image row, and the language model runs on the result. Row counts and ids are
 * checked before the copies, which index without bounds checks. Nothing is kept between calls, and
 * both sessions belong to the caller.
 */
#include <algorithm>
#include <string>

#include "engine/edit/vision_input.h"

namespace cedar {
namespace {

constexpr size_t kWidth = 2560;           // values per language-model row
constexpr int64_t kImagePadId = 151655;
constexpr size_t kDroppedPositions = 64;  // the fixed system turn the model's output skips
// The order matters: run_vision takes the token count from entry 0, and lm_inputs reads deep-stack
// level k from entry 1 + k.
constexpr std::string_view kVisionOutputs[] = {"image_embeds", "deepstack0", "deepstack1", "deepstack2"};

// The model set's tables are read as they are; refuse ones too short to read from.
Result<void> check_tables(const Engine& engine) {
    if (engine.vision_pos_embed.size() < size_t{48} * 48 * 1024) {
        return fail("vision_pos_embed holds " + std::to_string(engine.vision_pos_embed.size()) +
                    " values, fewer than 48 x 48 x 1024");
    }
    if (engine.vision_inv_freq.size() < 16) {
        return fail("vision_inv_freq holds " + std::to_string(engine.vision_inv_freq.size()) +
                    " values, fewer than 16");
    }
    return {};
}

struct VisionOutputs {
    std::vector<OutputTensor> tensors;  // in the order of kVisionOutputs
    size_t image_tokens = 0;           // M
};

Result<VisionOutputs> run_vision(const Engine& engine, const VisionInput& input, Session& vision) {
    const int64_t p = static_cast<int64_t>(input.patches());
    RopeTables rope = vision_rope(input, engine.vision_inv_freq);
    std::vector<float> positions = vision_pos_embeds(input, engine.vision_pos_embed);
    const InputTensor inputs[] = {{"pixel_values", {p, 1536}, input.pixel_values},
                                  {"pos_embeds", {p, 1024}, positions},
                                  {"cos", {p, 64}, rope.cos},
                                  {"sin", {p, 64}, rope.sin}};
    VisionOutputs out{TRY(run_session(vision, inputs, kVisionOutputs)), 0};
    const auto& shape = out.tensors[0].shape();
    // Tested before the cast below, which would turn a negative dimension into a huge token count.
    if (shape.empty() || shape[0] < 0) return fail("vision output `image_embeds` has no token dimension");
    out.image_tokens = static_cast<size_t>(shape[0]);
    return out;
}

// Prompt ids with exactly as many image pads as the picture has image tokens.
Result<std::vector<int64_t>> prompt_ids(const Engine& engine, std::string_view instruction, size_t image_tokens) {
    auto ids = TRY(build_prompt_ids(engine.tokenizer, instruction, image_tokens));
    // Counts pads in the encoded ids rather than trusting the request: with 196 image tokens, an
    // instruction that spells the marker once gives 197 pads and is refused. Equal counts are what
    // let lm_inputs hand out image rows without running past them.
    const auto pads = static_cast<size_t>(std::count(ids.begin(), ids.end(), kImagePadId));
    // More pads than image tokens can only come from the instruction spelling the marker.
    if (pads > image_tokens) return fail("the instruction must not contain the image marker <|image_pad|>");
    if (pads < image_tokens) return fail("the tokenizer does not encode <|image_pad|> as the id 151655");
    // The division drops an incomplete last row, so an id pointing into it is refused below.
    const size_t rows = engine.embed_tokens.size() / kWidth;
    for (int64_t id : ids) {
        // A negative id becomes a huge value in the cast and is refused as well. The pad id is
        // exempt because its row comes from the vision output, not from the table.
        if (id != kImagePadId && static_cast<size_t>(id) >= rows) {
            return fail("token id " + std::to_string(id) + " has no row in embed_tokens");
        }
    }
    return ids;
}

// Image tokens and deep-stack levels must hold a row for every image pad.
Result<void> check_vision_rows(const VisionOutputs& vision) {
    for (size_t i = 0; i < std::size(kVisionOutputs); ++i) {
        // Only a minimum is required; values beyond the last image token are not read.
        if (vision.tensors[i].values().size() < vision.image_tokens * kWidth) {
            return fail("vision output `" + std::string(kVisionOutputs[i]) + "` holds fewer than " +
                        std::to_string(vision.image_tokens) + " rows of 2560 values");
        }
    }
    return {};
}

struct LmInputs {
    std::vector<float> embeds;     // [1, N, 2560]
    std::vector<float> deepstack;  // [3, 1, N, 2560]
};

// Lays out one row per prompt position. Text positions get their embedding row and keep zeros in
// all three deep-stack levels; pad positions get the image row and one row per level. Needs the
// checks of prompt_ids and check_vision_rows to have passed.
LmInputs lm_inputs(const Engine& engine, const std::vector<int64_t>& ids, const VisionOutputs& vision) {
    const size_t n = ids.size();
    LmInputs in{std::vector<float>(n * kWidth, 0.0f), std::vector<float>(3 * n * kWidth, 0.0f)};
    size_t image_token = 0;
    for (size_t p = 0; p < n; ++p) {
        float* row = &in.embeds[p * kWidth];
        if (ids[p] != kImagePadId) {
            std::copy_n(&engine.embed_tokens[static_cast<size_t>(ids[p]) * kWidth], kWidth, row);
            continue;
        }
        std::copy_n(&vision.tensors[0].values()[image_token * kWidth], kWidth, row);
        for (size_t level = 0; level < 3; ++level) {
            // Levels lie one after another, each n rows long: with n = 100, level 2 at position 5
            // is row 205.
            std::copy_n(&vision.tensors[1 + level].values()[image_token * kWidth], kWidth,
                        &in.deepstack[(level * n + p) * kWidth]);
        }
        // Advances at pads only, so the k-th pad receives image row k however much text stands
        // before it.
        ++image_token;
    }
    return in;
}

Result<Conditioning> cut_conditioning(std::span<const float> hidden, size_t n) {
    const size_t dropped = kDroppedPositions * kWidth;
    // Must come before the subtraction below, which would wrap around on a shorter output.
    if (hidden.size() < dropped) {
        return fail("language model output `hidden` holds fewer than 64 rows of 2560 values");
    }
    const size_t rest = hidden.size() - dropped;
    // The remainder must match exactly: 300 prompt positions need 236 rows after the cut. Testing
    // n first keeps n - 64 from wrapping; n = 64 passes with zero rows.
    if (n < kDroppedPositions || rest != (n - kDroppedPositions) * kWidth) {
        return fail(Error(std::to_string(rest) + " values left for " + std::to_string(n) + " - 64 rows of 2560")
                        .context("cond reshape"));
    }
    return Conditioning{{hidden.begin() + static_cast<ptrdiff_t>(dropped), hidden.end()}, n - kDroppedPositions};
}

}  // namespace

Result<Conditioning> condition(const Engine& engine, const VisionInput& input, std::string_view instruction,
                               Session& vision, Session& lm) {
    TRY(check_tables(engine));
    VisionOutputs image = TRY(run_vision(engine, input, vision));
    std::vector<int64_t> ids = TRY(prompt_ids(engine, instruction, image.image_tokens));
    TRY(check_vision_rows(image));
    LmInputs in = lm_inputs(engine, ids, image);
    const int64_t n = static_cast<int64_t>(ids.size());
    RopeTables rope = lm_rope(ids.size());
    const InputTensor inputs[] = {{"inputs_embeds", {1, n, 2560}, in.embeds},
                                  {"cos", {1, n, 128}, rope.cos},
                                  {"sin", {1, n, 128}, rope.sin},
                                  {"deepstack_full", {3, 1, n, 2560}, in.deepstack}};
    const std::string_view names[] = {"hidden"};
    auto hidden = TRY(run_session(lm, inputs, names));
    return cut_conditioning(hidden[0].values(), ids.size());
}

}  // namespace cedar
