/*
 * Builds an Engine from a model folder by reading two half-precision tables, one single-precision
 * table and the tokenizer, and stops at the first failure. Table lengths are not judged here;
 * condition() checks the two vision tables when an edit runs.
 */
#include <cstring>
#include <new>

#include "common/utf8.h"
#include "engine/edit/edit.h"
#include "platform/files.h"

namespace cedar {
namespace {

// Four bytes at a time as little-endian floats; a remainder of one to three bytes is ignored.
Result<std::vector<float>> read_f32_file(const std::filesystem::path& path) {
    auto bytes = TRY(read_file_bytes(path));
    // Ten bytes give two floats; the division drops the rest.
    std::vector<float> values(bytes.size() / 4);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);  // x86-64 is little-endian
    return values;
}

Result<Tokenizer> read_tokenizer(const std::filesystem::path& path) {
    std::string text = TRY(read_text_file(path));
    try {
        return Tokenizer::parse(text);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for the tokenizer");
    }
}

}  // namespace

Result<Engine> load_engine(const LoadOptions& options) {
    const auto& dir = options.model_dir;
    auto embed_tokens = TRY_CTX(read_f16_file(dir / "embed_tokens.f16.bin"), "load rt_aux");
    auto vision_pos_embed = TRY_CTX(read_f16_file(dir / "vision_pos_embed.f16.bin"), "load rt_aux");
    // The operating system's message alone: reading this table names no file.
    auto inv_freq = read_f32_file(dir / "vision_inv_freq.f32.bin");
    if (!inv_freq) return fail(Error(inv_freq.error().chain().back()).context("load rt_aux"));
    const auto tokenizer_path = dir / "tokenizer.json";
    auto tokenizer = TRY_CTX(read_tokenizer(tokenizer_path), "load tokenizer " + path_to_text(tokenizer_path));
    // The tables are moved in, so they are not held twice. Fields left out keep their defaults,
    // including the empty session slots.
    return Engine{
        .tokenizer = std::move(tokenizer),
        .model_dir = dir,
        .precision = options.precision,
        .device = options.device,
        .operator_wait = options.operator_wait,
        .embed_tokens = std::move(embed_tokens),
        .vision_pos_embed = std::move(vision_pos_embed),
        .vision_inv_freq = std::move(*inv_freq),
    };
}

}  // namespace cedar
