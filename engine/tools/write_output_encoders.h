#pragma once
// The encoders `write_output` adds to the image library's: JPEG with the JFIF 1.02 header,
// lossless WebP with the alpha-used flag, lossy WebP through libwebp's advanced interface,
// and the traced SVG document. Each encodes into memory, so nothing reaches the
// destination until the whole file exists; the caller stores the bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"

namespace cedar::output_encoders {

// The largest side each encoder accepts (the libraries' own limits); a picture with a
// larger or an empty side is refused before any work.
inline constexpr uint32_t kJpegMaxSide = 65500;
inline constexpr uint32_t kWebpMaxSide = 16383;

Result<void> check_encoder_size(uint32_t width, uint32_t height, uint32_t max_side, std::string_view format);

// Baseline, JFIF 1.02 (no density unit, 1 x 1, no thumbnail), Y Cb Cr all sampled 1 x 1,
// the standard quantisation tables scaled by `quality` (1..100), the standard Huffman
// tables. Reads R, G and B of each pixel; alpha is not looked at.
Result<std::vector<uint8_t>> encode_jfif_jpeg(const RgbaImage& image, int quality);

// The image library's lossless WebP (one VP8L bitstream, every pixel kept exactly, no
// metadata) with the bitstream's alpha-used flag set, whatever the alpha.
Result<std::vector<uint8_t>> encode_webp_lossless_with_alpha(const RgbaImage& image);

// libwebp's default preset at quality 75, then lossless off, alpha compression on and
// `quality` (1..100); libwebp picks the simple or the extended layout.
Result<std::vector<uint8_t>> encode_webp_lossy(const RgbaImage& image, int quality);

// The image capped at 2048 pixels on its long side (Lanczos3, alpha like the colours),
// flattened onto white and traced; a tracer failure is "vectorize: {debug text}".
Result<std::string> encode_svg(const RgbaImage& image, const VectorOpts& vector);

}  // namespace cedar::output_encoders
