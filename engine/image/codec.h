#pragma once
// What the format-specific decoders and encoders share inside engine_image.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"
#include "engine/image/image.h"

namespace cedar::image_io {

// One decoded picture and the orientation its file stores (1 = as stored).
struct Decoded {
    RgbaImage image;
    int orientation = 1;
};

// Read-only pixels of 1, 3 or 4 channels handed to an encoder.
struct PixelView {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;
};

// Refuses a zero side, and a picture whose buffers (`bytes_per_pixel` bytes for every
// pixel, all full-size buffers together, plus `other_bytes` held at the same time)
// would exceed the decoding allowance.
Result<void> check_decode_size(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t other_bytes = 0);

// Refuses an empty view or one whose side exceeds `max_side`.
Result<void> check_encode_size(const PixelView& view, uint32_t max_side, const char* format);

// Each decoder reads `file` from its current position (the start); with
// `want_orientation` it also reports the orientation the file stores, and ignores
// metadata it cannot read. Errors carry the decoder's own wording.
Result<Decoded> decode_png(std::FILE* file, bool want_orientation);
Result<Decoded> decode_jpeg(std::FILE* file, bool want_orientation);
Result<Decoded> decode_gif(std::FILE* file);
Result<Decoded> decode_webp(std::FILE* file, bool want_orientation);
Result<Decoded> decode_tiff(std::FILE* file, bool want_orientation);
Result<Decoded> decode_bmp(std::FILE* file);
Result<Decoded> decode_format(std::FILE* file, ImageFormat format, bool want_orientation);

Result<std::vector<uint8_t>> encode_png(PixelView view, PngPacking packing = PngPacking::fast);
// Grey, RGB or RGBA rows in stored deflate blocks, in one copying pass (stored_png.cpp).
Result<std::vector<uint8_t>> encode_stored_png(PixelView view);
// Grey, RGB, or the colour of RGBA (alpha not looked at); `jfif_minor_version` 1 writes
// a JFIF 1.01 header, 2 a 1.02 one.
Result<std::vector<uint8_t>> encode_jpeg(PixelView view, int quality, int jfif_minor_version = 1);
Result<std::vector<uint8_t>> encode_gif(PixelView view);
Result<std::vector<uint8_t>> encode_webp_lossless(PixelView view);
Result<std::vector<uint8_t>> encode_tiff(PixelView view);
Result<std::vector<uint8_t>> encode_bmp(PixelView view);

// The EXIF orientation (1..8) in a TIFF-structured EXIF block, with or without the
// "Exif\0\0" prefix; none when the block cannot be read or holds no valid value.
std::optional<int> exif_orientation(std::span<const uint8_t> exif);

// Turns the image upright as the EXIF orientation prescribes; values outside 2..8
// leave it as it is.
RgbaImage apply_orientation(RgbaImage image, int orientation);

// Rounds a 16-bit sample to 8 bits.
inline uint8_t scale_16_to_8(uint32_t value) { return static_cast<uint8_t>((value * 255 + 32767) / 65535); }

}  // namespace cedar::image_io
