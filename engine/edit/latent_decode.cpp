/*
 * Runs the decoder session on finished latent tokens and packs its planar float output into
 * interleaved RGB bytes, 16 pixels per token along each side. The same unit also writes float
 * tensors to disk for debugging.
 */
#include <cmath>
#include <string>

#include "common/numeric.h"
#include "engine/edit/edit.h"
#include "platform/files.h"

namespace cedar {
namespace {

// Maps -1 to 0 and 1 to 255; values outside that range are clamped first, and NaN becomes 0.
uint8_t to_byte(float v) {
    if (std::isnan(v)) return 0;
    const float clamped = std::min(1.0f, std::max(-1.0f, v));
    return round_to<uint8_t>((clamped + 1.0f) * 127.5f);
}

}  // namespace

Result<RgbImage> decode_latents(Session& session, const LatentTokens& latents) {
    const size_t plane = latents.rows * latents.cols;
    if (latents.tokens.size() < 128 * plane) return fail("latent tokens hold fewer than 128 values per token");
    std::vector<float> buffer(128 * plane);
    for (size_t t = 0; t < plane; ++t) {
        // Tokens store their 128 values together, while the decoder takes one plane per value. In
        // a 64 x 64 grid, value 2 of token 5 moves from index 642 to 8197.
        for (size_t k = 0; k < 128; ++k) buffer[k * plane + t] = latents.tokens[t * 128 + k];
    }
    const InputTensor inputs[] = {{"latent",
                                   {1, 128, static_cast<int64_t>(latents.rows), static_cast<int64_t>(latents.cols)},
                                   buffer}};
    const std::string_view names[] = {"image"};
    auto outputs = TRY(run_session(session, inputs, names));
    auto image = outputs[0].values();
    RgbImage result{static_cast<uint32_t>(16 * latents.cols), static_cast<uint32_t>(16 * latents.rows), {}};
    const size_t pixels = size_t{result.width} * result.height;
    // Guards the unchecked reads below; surplus values are ignored.
    if (image.size() < 3 * pixels) return fail("decoder output `image` holds fewer than 3 x H x W values");
    result.pixels.resize(3 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t channel = 0; channel < 3; ++channel) {
            result.pixels[3 * i + channel] = to_byte(image[channel * pixels + i]);
        }
    }
    return result;
}

void dump_tensor(std::string_view folder, std::string_view name, std::span<const float> values) {
    const std::string path = std::string(folder) + "/" + std::string(name) + ".f32";
    // Floats are little-endian in memory on this platform, so the bytes go out as they are.
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(values.data()), values.size_bytes());
    (void)write_private_file(path, bytes);
}

}  // namespace cedar
