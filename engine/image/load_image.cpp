// Reading image files: by content for the tools, by extension for the formats table.

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "common/utf8.h"
#include "engine/image/codec.h"
#include "engine/image/formats.h"
#include "platform/files.h"

namespace cedar {
namespace {

using image_io::Decoded;

struct FileCloser {
    // unique_ptr skips its deleter when it holds null, so fclose is never handed a null stream.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr size_t kReadBuffer = 8192;
constexpr size_t kSignatureBytes = 16;

Result<FilePtr> open_for_reading(const std::filesystem::path& path) {
    const int fd = TRY(open_file_to_read(path));
    FilePtr file(::fdopen(fd, "rb"));
    // A failed fdopen leaves the descriptor with this function, which must close it. The error
    // number is saved first because close may overwrite errno.
    if (!file) {
        const int err = errno;
        ::close(fd);
        return fail(os_error_text(err));
    }
    // The buffer has to be set before the first read on the stream. Passing null leaves the
    // allocation to the C library.
    std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
    return file;
}

// Reads up to 16 bytes and returns to where reading started.
Result<std::vector<uint8_t>> read_signature(std::FILE* file) {
    const long start = std::ftell(file);
    if (start < 0) return fail(os_error_text(errno));
    std::vector<uint8_t> head(kSignatureBytes);
    // A file shorter than 16 bytes is not an error: the vector shrinks to what was read, down to
    // empty. Only ferror tells a failed read from a short one.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    if (std::ferror(file)) return fail(os_error_text(errno));
    // The decoder reads the same stream from here, so the position must go back. A successful seek
    // also clears the end-of-file flag that a short file has set.
    if (std::fseek(file, start, SEEK_SET) != 0) return fail(os_error_text(errno));
    return head;
}

// The format from the first bytes, else from the extension; an extension that names
// no format leaves it undetermined.
Result<ImageFormat> detected_format(std::span<const uint8_t> head, const std::filesystem::path& path) {
    // Content outranks the name: a file with a PNG signature called photo.jpg is taken as PNG. The
    // extension is consulted only when the bytes match nothing.
    auto known = image_io::format_from_signature(head);
    if (!known) {
        if (auto extension = image_io::file_extension(path)) known = image_io::format_from_extension(*extension);
    }
    if (!known) return fail(image_io::undetermined_format_error());
    return image_io::readable_format(*known);
}

// Decoders may throw std::bad_alloc below the allowance when the system is short of memory.
Result<Decoded> decode_guarded(std::FILE* file, ImageFormat format, bool want_orientation) {
    try {
        return image_io::decode_format(file, format, want_orientation);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while decoding the image");
    }
}

}  // namespace

namespace image_io {

Result<Decoded> decode_format(std::FILE* file, ImageFormat format, bool want_orientation) {
    switch (format) {
        case ImageFormat::Png: return decode_png(file, want_orientation);
        case ImageFormat::Jpeg: return decode_jpeg(file, want_orientation);
        case ImageFormat::Gif: return decode_gif(file);
        case ImageFormat::WebP: return decode_webp(file, want_orientation);
        case ImageFormat::Tiff: return decode_tiff(file, want_orientation);
        case ImageFormat::Bmp: return decode_bmp(file);
    }
    // Reached only when the value is none of the enumerators listed above.
    return fail(undetermined_format_error());
}

}  // namespace image_io

Result<RgbaImage> load_image(const std::filesystem::path& path, bool auto_orient) {
    auto file = TRY_CTX(open_for_reading(path), "open " + path_to_text(path));
    const auto head = TRY_CTX(read_signature(file.get()), "detect image format");
    const auto format = TRY_CTX(detected_format(head, path), "decode image");
    auto decoded = TRY_CTX(decode_guarded(file.get(), format, auto_orient), "decode image");
    // The image is a member of a local, which return would copy, so the move is spelled out.
    if (!auto_orient) return std::move(decoded.image);
    return image_io::apply_orientation(std::move(decoded.image), decoded.orientation);
}

// The format is settled before the file is opened, so an unusable extension fails without touching
// the disk. No signature is read, and the pixels stay as stored because no orientation is asked
// for.
Result<RgbaImage> open_image_by_extension(const std::filesystem::path& path) {
    const auto format = TRY(image_format_from_path(path));
    auto file = TRY(open_for_reading(path));
    auto decoded = TRY(decode_guarded(file.get(), format, false));
    return std::move(decoded.image);
}

RgbImage drop_alpha(const RgbaImage& image) {
    RgbImage out{image.width, image.height, std::vector<uint8_t>(image.pixels.size() / 4 * 3)};
    // The bound stops before an incomplete last pixel. Two pixels give 8 bytes in and 6 out, with
    // i at 0 and 4 and j at 0 and 3.
    for (size_t i = 0, j = 0; i + 3 < image.pixels.size(); i += 4, j += 3) {
        out.pixels[j] = image.pixels[i];
        out.pixels[j + 1] = image.pixels[i + 1];
        out.pixels[j + 2] = image.pixels[i + 2];
    }
    return out;
}

}  // namespace cedar
