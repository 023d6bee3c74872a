// Lossy WebP through libwebp's advanced interface, and the flag of the lossless bitstream.

#include <webp/encode.h>

#include <string>

#include "engine/image/image.h"
#include "engine/tools/write_output_encoders.h"

namespace cedar::output_encoders {
namespace {

std::string encoder_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "libwebp ran out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "picture size not accepted by libwebp";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "libwebp partition overflow";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "encoded WebP would exceed 4 GiB";
        // Codes without their own text keep their number, so the failure can still be identified.
        default: return "libwebp encoding failed (error " + std::to_string(static_cast<int>(code)) + ")";
    }
}

// Byte 24 of a simple lossless file holds the VP8L header's alpha-used bit (bit 4): after
// "RIFF", size, "WEBP", "VP8L", chunk size, signature 0x2f and the 28 bits of the size.
void mark_alpha_used(std::vector<uint8_t>& bytes) {
    constexpr size_t kAlphaByte = 24;
    // The 28 size bits fill bytes 21 to 23 and the low half of byte 24, which puts the flag at
    // 0x10. A file without the signature at byte 20 is left unchanged.
    if (bytes.size() > kAlphaByte && bytes[20] == 0x2f) bytes[kAlphaByte] |= 0x10;
}

}  // namespace

Result<std::vector<uint8_t>> encode_webp_lossless_with_alpha(const RgbaImage& image) {
    std::vector<uint8_t> bytes = TRY(encode_webp_lossless(image));
    // Setting a bit in place leaves the length alone, so the RIFF and chunk sizes stay correct.
    mark_alpha_used(bytes);
    return bytes;
}

Result<std::vector<uint8_t>> encode_webp_lossy(const RgbaImage& image, int quality) {
    // Runs before the casts to int below; at the largest side the row stride is 16383 * 4 = 65532.
    TRY(check_encoder_size(image.width, image.height, kWebpMaxSide, "WebP"));
    WebPConfig config;
    // The preset fills the whole configuration, so the individual settings have to follow it.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) return fail("libwebp version mismatch");
    config.lossless = 0;
    config.alpha_compression = 1;
    config.quality = static_cast<float>(quality);
    if (!WebPValidateConfig(&config)) return fail("invalid libwebp configuration");

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return fail("libwebp version mismatch");
    // Must be set before the import, which then stores ARGB pixels instead of converting them to
    // YUV straight away.
    picture.use_argb = 1;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // Holds the import failure from the start; it is replaced only once the import has succeeded,
    // by the bytes or by the encoder's error.
    Result<std::vector<uint8_t>> result = fail("libwebp could not import the picture");
    if (WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width) * 4)) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        if (WebPEncode(&config, &picture)) {
            // The bytes are copied out because the writer's buffer is freed below.
            result = std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
        } else {
            result = fail(encoder_error_text(picture.error_code));
        }
    }
    // Success and both failures all pass through here, so an early return added after the import
    // would leak the picture and the writer's buffer.
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return result;
}

}  // namespace cedar::output_encoders
