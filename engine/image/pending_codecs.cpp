/*
 * Defines the GIF, WebP, TIFF and BMP codec functions so that each returns an error naming its
 * format, without reading the file or the pixels. decode_format calls the decoders here and hands
 * their failure back as its own result.
 */
#include "engine/image/codec.h"

namespace cedar::image_io {
Result<Decoded> decode_gif(std::FILE*) { return fail("GIF decoding is not available yet"); }
Result<Decoded> decode_webp(std::FILE*, bool) { return fail("WebP decoding is not available yet"); }
Result<Decoded> decode_tiff(std::FILE*, bool) { return fail("TIFF decoding is not available yet"); }
Result<Decoded> decode_bmp(std::FILE*) { return fail("BMP decoding is not available yet"); }
Result<std::vector<uint8_t>> encode_gif(PixelView) { return fail("GIF encoding is not available yet"); }
Result<std::vector<uint8_t>> encode_webp_lossless(PixelView) { return fail("WebP encoding is not available yet"); }
Result<std::vector<uint8_t>> encode_tiff(PixelView) { return fail("TIFF encoding is not available yet"); }
Result<std::vector<uint8_t>> encode_bmp(PixelView) { return fail("BMP encoding is not available yet"); }
}  // namespace cedar::image_io
