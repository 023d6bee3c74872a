/*
 * Runs an edit from start to finish: condition on picture and instruction, encode the reference,
 * move noise towards the target in Euler steps, decode. Each stage hands its result to the next as
 * a plain value. The first four model parts are taken out of the engine's slots and, on small
 * runs, put back once their stage succeeds; the decoder is opened afresh each time. The slots
 * change without a lock, so an engine must serve one edit at a time.
 */
#include <new>
#include <stdexcept>
#include <string>

#include "engine/edit/sizing.h"
#include "engine/edit/vision_input.h"
#include "engine/image/image.h"
#include "platform/env.h"
#include "platform/files.h"

namespace cedar {
namespace {

// From this many target tokens (51 x 51) on, a run keeps no session longer than its stage.
constexpr size_t kLargeRunTokens = 2601;

using SessionSlot = std::optional<Session> Engine::*;

// A session out of its slot, or a fresh one when the slot is empty.
Result<Session> take(Engine& engine, SessionSlot slot, std::string_view part) {
    if (auto& cached = engine.*slot) {
        Session session = std::move(*cached);
        // A moved-from optional still counts as filled; without the reset, the next take would
        // hand out the emptied session.
        cached.reset();
        return session;
    }
    return open_model_part(engine, part);
}

// Small runs keep the session for the next edit; large runs release it now.
void put_away(Engine& engine, SessionSlot slot, Session session, bool large) {
    // The session is held by value, so on a large run it is destroyed with this call and its
    // memory is free before the next stage opens its own.
    if (!large) engine.*slot = std::move(session);
}

void report(const ProgressCallback& progress, float fraction, std::string_view label) {
    // Calling an empty std::function throws, hence the test.
    if (progress) progress(fraction, label);
}

// [1, 3, H, W]: the planes R, G, B.
std::vector<float> reference_tensor(const RgbImage& image) {
    const size_t pixels = size_t{image.width} * image.height;
    std::vector<float> planes(3 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t channel = 0; channel < 3; ++channel) planes[channel * pixels + i] = unit_sample(image.pixels[3 * i + channel]);
    }
    return planes;
}

// Does the reverse of the relayout in decode_latents: the encoder gives 128 planes, the tokens
// keep their 128 values together. A picture 1024 high and 768 wide becomes 64 rows of 48 tokens.
Result<LatentTokens> encode_reference(Session& encoder, const std::vector<float>& tensor, Size size) {
    const InputTensor inputs[] = {{"image", {1, 3, size.height, size.width}, tensor}};
    const std::string_view names[] = {"latent"};
    auto outputs = TRY(run_session(encoder, inputs, names));
    auto latent = outputs[0].values();
    LatentTokens tokens{{}, size.height / 16u, size.width / 16u};
    const size_t plane = tokens.rows * tokens.cols;
    if (latent.size() < 128 * plane) return fail("vae_encoder output `latent` holds fewer than 128 values per token");
    tokens.tokens.resize(128 * plane);
    for (size_t t = 0; t < plane; ++t) {
        for (size_t k = 0; k < 128; ++k) tokens.tokens[t * 128 + k] = latent[k * plane + t];
    }
    return tokens;
}

// The Euler steps of the sampling loop over the target tokens; the reference stays fixed.
Result<LatentTokens> sample(const Engine& engine, Session& dit, const Conditioning& cond, const LatentTokens& noise,
                            const LatentTokens& reference, const ProgressCallback& progress) {
    // The loop reads entry i + 1 as well, so the schedule must hold one more value than there are
    // steps.
    const std::vector<double> sigmas = sigma_schedule(engine.steps, engine.shift);
    // Joined once: each step moves the target tokens in place, in front of the reference.
    JoinedTokens joined = concat_latent_tokens(noise, reference);
    const RopeTables rope = dit_rope(joined.grids);
    const int64_t l = static_cast<int64_t>(joined.tokens.size() / 128);
    // A view of the target part at the front of the joined tokens. Writing through it updates the
    // next step's input without another copy and leaves the reference behind it untouched.
    const std::span<float> x(joined.tokens.data(), noise.tokens.size());
    for (size_t i = 0; i < engine.steps; ++i) {
        const float timestep = static_cast<float>(sigmas[i]);
        const InputTensor inputs[] = {{"img", {1, l, 128}, joined.tokens},
                                      {"txt", {1, static_cast<int64_t>(cond.rows), 2560}, cond.values},
                                      {"timesteps", {1}, std::span<const float>(&timestep, 1)},
                                      {"rope_cos", {l, 64}, rope.cos},
                                      {"rope_sin", {l, 64}, rope.sin}};
        const std::string_view names[] = {"vel"};
        auto outputs = TRY(run_session(dit, inputs, names));
        auto vel = outputs[0].values();
        // The output may be longer than the target; only its leading values are used.
        if (vel.size() < x.size()) return fail("dit output `vel` holds fewer values than the target tokens");
        // The step is the signed change in sigma: going from 0.75 to 0.5 gives -0.25, so a value
        // of 1.0 with velocity 2.0 becomes 0.5.
        const float delta = static_cast<float>(sigmas[i + 1] - sigmas[i]);
        for (size_t k = 0; k < x.size(); ++k) x[k] = x[k] + delta * vel[k];
        // Sampling covers the range from 0.5 to 0.9: four steps report 0.6, 0.7, 0.8 and 0.9.
        report(progress, 0.5f + 0.4f * (static_cast<float>(i + 1) / static_cast<float>(engine.steps)), "Generating");
    }
    return LatentTokens{{x.begin(), x.end()}, noise.rows, noise.cols};
}

// The debug dump's folder, read afresh at each point; unset or not text: no dump.
std::optional<std::string> dump_folder() { return read_env_var("EDIT_DUMP"); }

void dump_inputs(const Conditioning& cond, const LatentTokens& reference, const LatentTokens& noise, Size size) {
    auto folder = dump_folder();
    if (!folder) return;
    dump_tensor(*folder, "cond", cond.values);
    dump_tensor(*folder, "ref_tok", reference.tokens);
    dump_tensor(*folder, "noise", noise.tokens);
    // The reference grid is written in tokens but the target size in pixels, so a 1024 x 1024 run
    // has refgh=64 beside th=1024.
    const std::string meta = "lt=" + std::to_string(cond.rows) + " refgh=" + std::to_string(reference.rows) +
                             " refgw=" + std::to_string(reference.cols) + " th=" + std::to_string(size.height) +
                             " tw=" + std::to_string(size.width);
    (void)write_private_file(*folder + "/meta.txt", meta);
}

void release_all(Engine& engine) {
    engine.vision_session.reset();
    engine.lm_session.reset();
    engine.vae_encoder_session.reset();
    engine.dit_session.reset();
}

Result<RgbImage> run_stages(Engine& engine, const RgbImage& image, std::string_view instruction,
                            std::optional<uint32_t> max_size, const ProgressCallback& progress) {
    // Length, size and picture preparation come before any slot is touched, so a request refused
    // here leaves the cached sessions in place.
    TRY(check_instruction_length(instruction));
    const Size size = TRY(working_size(image.width, image.height, max_size));
    const std::vector<float> reference_input =
        reference_tensor(TRY(resize_image(image, size.width, size.height, ResizeFilter::CatmullRom)));
    const VisionInput vision_input = TRY(prepare_vision_input(image, engine.vision_max_side));
    // A working size of 816 x 816 gives 51 x 51 = 2601 tokens and counts as large; 800 x 816 gives
    // 2550 and does not.
    const bool large = size_t{size.width / 16u} * (size.height / 16u) >= kLargeRunTokens;
    // Sessions cached by earlier small edits would otherwise stay in memory beside the ones this
    // run opens.
    if (large) release_all(engine);
    report(progress, 0.05f, "Reading the image");

    Session vision = TRY(take(engine, &Engine::vision_session, "vision"));
    // Taken before the vision part runs, so a language model that cannot be opened fails the edit
    // early. From here on, a failure destroys the sessions already taken; their slots stay empty
    // and the next edit reopens them.
    Session lm = TRY(take(engine, &Engine::lm_session, "lm"));
    const Conditioning cond = TRY(condition(engine, vision_input, instruction, vision, lm));
    put_away(engine, &Engine::vision_session, std::move(vision), large);
    put_away(engine, &Engine::lm_session, std::move(lm), large);
    report(progress, 0.40f, "Preparing");

    Session encoder = TRY(take(engine, &Engine::vae_encoder_session, "vae_encoder"));
    const LatentTokens reference = TRY(encode_reference(encoder, reference_input, size));
    put_away(engine, &Engine::vae_encoder_session, std::move(encoder), large);
    const LatentTokens noise = latent_noise(size.height, size.width);
    dump_inputs(cond, reference, noise, size);
    report(progress, 0.45f, "Loading the editor");

    // On a large run the three earlier sessions are already gone when this one opens.
    Session dit = TRY(take(engine, &Engine::dit_session, "dit"));
    const LatentTokens target = TRY(sample(engine, dit, cond, noise, reference, progress));
    put_away(engine, &Engine::dit_session, std::move(dit), large);
    if (auto folder = dump_folder()) dump_tensor(*folder, "final", target.tokens);
    report(progress, 0.92f, "Finishing");

    Session decoder = TRY(open_model_part(engine, "vae_decoder"));
    RgbImage result = TRY(decode_latents(decoder, target));
    report(progress, 1.0f, "Done");
    return result;
}

}  // namespace

Result<RgbImage> run_edit_pipeline(Engine& engine, const RgbImage& image, std::string_view instruction,
                                   std::optional<uint32_t> max_size, const ProgressCallback& progress) {
    // Turns the two memory-related exceptions into an ordinary error result; other exceptions pass
    // through to the caller.
    try {
        return run_stages(engine, image, instruction, max_size, progress);
    } catch (const std::bad_alloc&) {  // the sessions held by the failed run are released on the way out
        return fail("not enough memory for the edit");
    } catch (const std::length_error&) {  // a size beyond any buffer, as a tokenizer's declared padding can ask
        return fail("not enough memory for the edit");
    }
}

}  // namespace cedar
