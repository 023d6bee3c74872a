#pragma once
// Image input and output: loading a file by its content or by its extension, the
// encoders, writing by extension, and resampling. The one public header of engine_image.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/error.h"
#include "engine/image/image_types.h"

namespace cedar {

// One byte a pixel, row by row: a mask or a single plane.
struct GrayImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height
};

// The memory the decoders may use for one image (512 MiB). It is checked against the
// dimensions in the file's header before any pixel buffer exists, so a small file that
// claims a huge picture is refused instead of exhausting memory.
inline constexpr uint64_t kDecodeMemoryLimit = 536870912;

// ---- Loading by content -------------------------------------------------------------

// Reads one image for the tools. The format comes from the file's first bytes, the
// extension is used only when they match no known signature. With `auto_orient` the
// orientation stored in the file (JPEG and WebP EXIF, PNG eXIf, TIFF tag 274) is
// applied; metadata that cannot be read is ignored. Only the first frame of a GIF or an
// animated WebP and the first page of a TIFF are read. Whatever the file's layout, the
// result is 8-bit RGBA, straight alpha.
// Errors: "open {path}", "detect image format" or "decode image", each with its cause.
Result<RgbaImage> load_image(const std::filesystem::path& path, bool auto_orient);

// ---- The formats table (reading and writing chosen by extension) ------------------

enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Bmp };

// The format the path's extension names, compared without regard to ASCII case. The
// error's message is one of the table's three descriptions:
// "The image format could not be determined",
// "The file extension {ext} was not recognized as an image format",
// "The image format {name} is not supported".
Result<ImageFormat> image_format_from_path(const std::filesystem::path& path);

// Decodes the file in the format its extension names; the content is not examined
// and no orientation is applied. The error's message is the whole description (a
// table description, the system's error or the decoder's), ready for "open {}: {}".
Result<RgbaImage> open_image_by_extension(const std::filesystem::path& path);

// Encodes `image` in the format the path's extension names (PNG, JPEG quality 75, GIF
// with a reduced palette, lossless WebP, TIFF, BMP) and stores it through a temporary
// file in the same folder, renamed into place only after encoding and writing worked:
// a failure never creates, truncates or changes the destination. The error's message
// is the whole description, ready for "save {}: {}".
Result<void> save_image_by_extension(const std::filesystem::path& path, const RgbImage& image);

// The standard conversion of a decoded picture to RGB: alpha is dropped, not blended.
RgbImage drop_alpha(const RgbaImage& image);

// ---- Encoders: the whole file in memory ---------------------------------------------
// Every encoder refuses an image with a zero side or a pixel buffer of the wrong size.

// How hard the PNG encoder packs: `fast` deflates at level 1 after adaptive row filters;
// `stored` keeps the rows as they are in stored deflate blocks, for files that are read
// back at once (previews), where encoding time matters and size hardly does. Both are
// lossless.
enum class PngPacking { fast, stored };

// 8-bit PNG (colour type 2 or 6), no interlacing, no metadata.
Result<std::vector<uint8_t>> encode_png(const RgbImage& image, PngPacking packing = PngPacking::fast);
Result<std::vector<uint8_t>> encode_png(const RgbaImage& image, PngPacking packing = PngPacking::fast);
// Baseline JPEG, JFIF header, no chroma subsampling, the standard tables scaled for
// `quality` (clamped to 1..100). Sides above 65,500 are refused.
Result<std::vector<uint8_t>> encode_jpeg(const RgbImage& image, int quality);
// The same from the colour of an RGBA picture (alpha is not looked at), with a JFIF
// header of version 1.`jfif_minor_version` (the plain encoder writes 1.01).
Result<std::vector<uint8_t>> encode_jpeg(const RgbaImage& image, int quality, int jfif_minor_version);
// Lossless WebP (VP8L); colours under transparent pixels are kept exactly. Sides above
// 16,383 are refused.
Result<std::vector<uint8_t>> encode_webp_lossless(const RgbaImage& image);
// The file that `save_image_by_extension` writes for `format`.
Result<std::vector<uint8_t>> encode_image(const RgbImage& image, ImageFormat format);

// ---- Resampling ---------------------------------------------------------------------

enum class ResizeFilter {
    CatmullRom,  // cubic with B = 0, C = 0.5
    Lanczos3,    // Lanczos with three lobes
};

// Resamples to width x height, separably, rows in parallel. The filter widens with the
// reduction factor, and the weights are renormalised over the pixels that exist, so the
// edges see no dark or bright rim. Every channel, alpha included, is filtered on its own
// as straight values: the tools resample alpha like the colour channels, and nothing is
// premultiplied. Refuses a zero side in the source or the target.
Result<GrayImage> resize_image(const GrayImage& image, uint32_t width, uint32_t height, ResizeFilter filter);
Result<RgbImage> resize_image(const RgbImage& image, uint32_t width, uint32_t height, ResizeFilter filter);
Result<RgbaImage> resize_image(const RgbaImage& image, uint32_t width, uint32_t height, ResizeFilter filter);

}  // namespace cedar
