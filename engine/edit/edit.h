#pragma once
// The instruction edit engine: loading the model assets into an `Engine`, opening its
// model parts, prompt token ids, and the rotary tables, noise and schedule of an edit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/edit/rope.h"
#include "engine/edit/session.h"
#include "engine/edit/tokenizer.h"
#include "engine/image/image_types.h"

namespace cedar {

// The quantisation variant of the `vision`, `lm` and `dit` part files.
enum class Precision : uint8_t { fp16 = 0, int8 = 1, int4 = 2 };

struct LoadOptions {
    std::filesystem::path model_dir;
    Precision precision = Precision::fp16;
    Device device = Device::cpu;
    OperatorWait operator_wait = OperatorWait::spin;  // of every part's session
};

struct Engine {
    Tokenizer tokenizer;
    std::filesystem::path model_dir;
    Precision precision = Precision::fp16;
    Device device = Device::cpu;
    OperatorWait operator_wait = OperatorWait::spin;
    std::vector<float> embed_tokens{};      // rows of 2560 values, one per token id
    std::vector<float> vision_pos_embed{};  // 48 x 48 cells of 1024 values
    std::vector<float> vision_inv_freq{};   // 16 frequencies
    // Sessions cached between edits; empty after loading.
    std::optional<Session> vision_session{};
    std::optional<Session> lm_session{};
    std::optional<Session> vae_encoder_session{};
    std::optional<Session> dit_session{};
    // Fixed by load_engine: sampling steps, schedule shift, and the vision picture's
    // largest long side (0: no cap).
    size_t steps = 4;
    double shift = 6.0;
    uint32_t vision_max_side = 384;
};

// Reads the tables and the tokenizer of a model folder; opens no session, so it succeeds
// even when a part file is missing or the device cannot be used.
Result<Engine> load_engine(const LoadOptions& options);

// Reads a raw little-endian half-precision table, widened exactly to single precision;
// an odd last byte is ignored.
Result<std::vector<float>> read_f16_file(const std::filesystem::path& path);

// Opens the model part `part` ("vision", "lm", "dit", "vae_encoder", "vae_decoder") of the
// engine's folder, with its precision suffix and device ("vae_decoder" always on the CPU).
Result<Session> open_model_part(const Engine& engine, std::string_view part);

// The prompt's token ids: the fixed chat conversation around `image_tokens` image pads
// and the instruction.
Result<std::vector<int64_t>> build_prompt_ids(const Tokenizer& tokenizer, std::string_view instruction,
                                              size_t image_tokens);

// The longest instruction an edit accepts, in bytes of UTF-8. The language model's buffers
// grow with the prompt, so a longer one is refused before any work rather than allowed to
// take gigabytes; a byte-level tokenizer never makes more tokens than bytes.
inline constexpr size_t kMaxInstructionBytes = 4096;

// Refuses an instruction longer than kMaxInstructionBytes; callers check it before they
// take the engine.
Result<void> check_instruction_length(std::string_view instruction);

// Progress of an edit: a fraction from 0 to 1 and a short English label.
using ProgressCallback = std::function<void(float fraction, std::string_view label)>;

// The largest working size an edit accepts, in pixels (4096 x 4096): every buffer and
// tensor of a run grows with it, so a larger request is refused rather than allowed to
// exhaust memory.
inline constexpr uint64_t kMaxEditPixels = uint64_t{4096} * 4096;

// Edits `image` by `instruction` at a working size whose long side is `max_size` (the
// source's long side when absent); the result's sides are multiples of 16. Only the
// engine's session slots change. `progress` may be empty.
Result<RgbImage> run_edit_pipeline(Engine& engine, const RgbImage& image, std::string_view instruction,
                                   std::optional<uint32_t> max_size, const ProgressCallback& progress);

// Turns target tokens into the decoded image with a `vae_decoder` session.
Result<RgbImage> decode_latents(Session& session, const LatentTokens& latents);

// Writes `values` as little-endian floats to "{folder}/{name}.f32"; failures are ignored.
void dump_tensor(std::string_view folder, std::string_view name, std::span<const float> values);

}  // namespace cedar
