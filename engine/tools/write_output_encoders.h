#pragma once
// The raster encoders behind `write_output`. Each encodes into memory, so nothing reaches
// the destination until the whole file exists; the caller stores the bytes.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/image/image_types.h"

namespace cedar::output_encoders {

// The largest side each encoder accepts (the libraries' own limits); a picture with a
// larger or an empty side is refused before any work.
inline constexpr uint32_t kJpegMaxSide = 65500;
inline constexpr uint32_t kWebpMaxSide = 16383;

Result<void> check_encoder_size(uint32_t width, uint32_t height, uint32_t max_side, std::string_view format);

// Truecolour with alpha, 8 bits, not interlaced, fast deflate, adaptive row filters,
// no ICC profile or EXIF data.
Result<std::vector<uint8_t>> encode_png(const RgbaImage& image);

// Baseline, JFIF 1.02 (no density unit, 1 x 1, no thumbnail), Y Cb Cr all sampled 1 x 1,
// the standard quantisation tables scaled by `quality` (1..100), the standard Huffman tables.
Result<std::vector<uint8_t>> encode_jpeg(const RgbImage& image, int quality);

// A RIFF container with one VP8L bitstream, alpha-used flag set, no metadata; every
// pixel kept exactly, the colour under transparent pixels included.
Result<std::vector<uint8_t>> encode_webp_lossless(const RgbaImage& image);

// libwebp's default preset at quality 75, then lossless off, alpha compression on and
// `quality` (1..100); libwebp picks the simple or the extended layout.
Result<std::vector<uint8_t>> encode_webp_lossy(const RgbaImage& image, int quality);

}  // namespace cedar::output_encoders
