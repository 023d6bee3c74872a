// The public encoders and writing a file in the format its extension names.

#include "engine/image/codec.h"
#include "platform/files.h"

namespace cedar {
namespace {

// Each encoder here turns the caller's image into a borrowed view whose buffer length has been
// checked, then hands it to the image_io encoder for its format. encode_image picks that encoder
// by ImageFormat, with fixed settings such as this JPEG quality. Saving by path goes from name to
// format, format to bytes and bytes to file, and a failure at one step returns before the next.
constexpr int kTableJpegQuality = 75;

template <class Image>
Result<image_io::PixelView> view_of(const Image& image, int channels) {
    // The cast comes first so that the whole product is worked out as size_t, not in a narrower
    // type. A 5x3 image with 3 channels needs exactly 45 elements; a longer buffer is refused just
    // as a shorter one is.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * channels)
        return fail("the pixel buffer does not match the image size");
    return image_io::PixelView{image.pixels.data(), image.width, image.height, channels};
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const RgbImage& image, PngPacking packing) {
    return image_io::encode_png(TRY(view_of(image, 3)), packing);
}

Result<std::vector<uint8_t>> encode_png(const RgbaImage& image, PngPacking packing) {
    return image_io::encode_png(TRY(view_of(image, 4)), packing);
}

Result<std::vector<uint8_t>> encode_jpeg(const RgbImage& image, int quality) {
    return image_io::encode_jpeg(TRY(view_of(image, 3)), quality);
}

Result<std::vector<uint8_t>> encode_jpeg(const RgbaImage& image, int quality, int jfif_minor_version) {
    return image_io::encode_jpeg(TRY(view_of(image, 4)), quality, jfif_minor_version);
}

Result<std::vector<uint8_t>> encode_webp_lossless(const RgbaImage& image) {
    return image_io::encode_webp_lossless(TRY(view_of(image, 4)));
}

Result<std::vector<uint8_t>> encode_image(const RgbImage& image, ImageFormat format) {
    const auto view = TRY(view_of(image, 3));
    switch (format) {
        case ImageFormat::Png: return image_io::encode_png(view);
        case ImageFormat::Jpeg: return image_io::encode_jpeg(view, kTableJpegQuality);
        case ImageFormat::Gif: return image_io::encode_gif(view);
        case ImageFormat::WebP: return image_io::encode_webp_lossless(view);
        case ImageFormat::Tiff: return image_io::encode_tiff(view);
        case ImageFormat::Bmp: return image_io::encode_bmp(view);
    }
    return fail("unknown image format");
}

Result<void> save_image_by_extension(const std::filesystem::path& path, const RgbImage& image) {
    // The format is settled first, so an unknown extension never touches the file system.
    const auto format = TRY(image_format_from_path(path));
    // The whole file is encoded in memory before any writing, so an encoder failure leaves
    // whatever stands at the path as it was.
    const auto bytes = TRY(encode_image(image, format));
    auto written = write_file_atomic(path, bytes);
    // The caller names the path itself; keep the system's own description only.
    if (!written) return fail(written.error().chain().back());
    return {};
}

}  // namespace cedar
