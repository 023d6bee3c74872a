// PNG through libpng. libpng reports errors by longjmp, so its calls run inside
// `png_step`, whose frame holds nothing that needs destroying.

#include <png.h>

#include <csetjmp>
#include <string>

#include "engine/image/codec.h"

namespace cedar::image_io {
namespace {

struct PngStatus {
    std::string error;
};

void on_error(png_structp png, png_const_charp message) {
    static_cast<PngStatus*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Runs libpng calls; false when libpng reported an error (by longjmp back here). Only
// plain values live in this frame, so nothing is skipped by the jump.
template <class Step>
bool png_step(png_structp png, Step&& step) {
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

struct ReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadGuard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

std::unexpected<Error> png_failure(const PngStatus& status) {
    return fail("PNG decoding error: " + (status.error.empty() ? std::string("unknown error") : status.error));
}

// Every layout becomes 8-bit RGBA inside libpng: palette and low bit depths expanded,
// transparency chunks turned into alpha, 16 bits rounded to 8, grey spread to RGB.
void request_rgba8(png_structp png, png_infop info) {
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0 && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16) png_set_scale_16(png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// What a decode holds besides the pixels: one row pointer for every row, and libpng's
// own two rows (the row being unfiltered and the previous one), each at most as wide as
// a row of the widest pixel the transformations pass through.
uint64_t working_bytes(png_structp png, png_infop info) {
    const uint64_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const uint64_t widest_pixel = png_get_bit_depth(png, info) == 16 ? 8 : 4;
    constexpr uint64_t kRowSlack = 64;  // libpng's filter byte and alignment padding
    return height * sizeof(png_bytep) + 2 * (width * widest_pixel + kRowSlack);
}

std::optional<int> stored_orientation(png_structp png, png_infop info) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &length, &exif) == 0 || exif == nullptr) return std::nullopt;
    return exif_orientation({exif, length});
}

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

struct WriteGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteGuard() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

Result<Decoded> decode_png(std::FILE* file, bool want_orientation) {
    PngStatus status;
    ReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &status, on_error, on_warning);
    if (!guard.png || !(guard.info = png_create_info_struct(guard.png))) return fail("PNG decoder: out of memory");
    png_structp png = guard.png;
    png_infop info = guard.info;
    const bool header_read = png_step(png, [&] {
        png_init_io(png, file);
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // no limit on the sides
        png_read_info(png, info);
    });
    if (!header_read) return png_failure(status);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    TRY(check_decode_size(width, height, 4, working_bytes(png, info)));
    if (!png_step(png, [&] { request_rgba8(png, info); })) return png_failure(status);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return fail("PNG decoder: unexpected row layout");
    Decoded out;
    out.image = RgbaImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = out.image.pixels.data() + static_cast<size_t>(y) * width * 4;
    if (!png_step(png, [&] { png_read_image(png, rows.data()); })) return png_failure(status);
    if (!want_orientation) return out;
    auto orientation = stored_orientation(png, info);
    // An eXIf chunk may follow the image data; damage found there only loses the orientation.
    if (!orientation && png_step(png, [&] { png_read_end(png, info); })) orientation = stored_orientation(png, info);
    out.orientation = orientation.value_or(1);
    return out;
}

Result<std::vector<uint8_t>> encode_png(PixelView view, PngPacking packing) {
    if (packing == PngPacking::stored) return encode_stored_png(view);
    TRY(check_encode_size(view, PNG_UINT_31_MAX, "PNG"));
    PngStatus status;
    WriteGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &status, on_error, on_warning);
    if (!guard.png || !(guard.info = png_create_info_struct(guard.png))) return fail("PNG encoder: out of memory");
    png_structp png = guard.png;
    png_infop info = guard.info;
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows(view.height);
    const size_t stride = static_cast<size_t>(view.width) * view.channels;
    for (uint32_t y = 0; y < view.height; ++y) rows[y] = const_cast<png_bytep>(view.data + y * stride);
    const int color_type = view.channels == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                           : view.channels == 3 ? PNG_COLOR_TYPE_RGB
                                                : PNG_COLOR_TYPE_GRAY;
    const bool written = png_step(png, [&] {
        png_set_write_fn(png, &bytes, write_to_vector, flush_nothing);
        // libpng's default limit of a million pixels a side also binds its writer; every
        // picture the decoder accepts must be writable again.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_IHDR(png, info, view.width, view.height, 8, color_type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    });
    if (!written) return fail("PNG encoding error: " + status.error);
    return bytes;
}

}  // namespace cedar::image_io
