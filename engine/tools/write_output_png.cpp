// PNG through libpng into memory. libpng reports errors by longjmp, so the encoding runs
// in a function that holds only plain values across its setjmp.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

#include "engine/tools/write_output_encoders.h"

namespace cedar::output_encoders {
namespace {

// Shared by the write and error callbacks through libpng's pointers, so it must outlive the png
// struct. The message is a fixed array, so recording an error allocates nothing before the jump.
struct PngSink {
    std::vector<uint8_t>* bytes;
    bool out_of_memory = false;
    char message[256] = {};
};

// An exception must not unwind through libpng's C frames, so a failed allocation becomes a flag.
// png_error is called after the handler has ended, because it leaves by longjmp.
void append_bytes(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        sink->out_of_memory = true;
    }
    if (sink->out_of_memory) png_error(png, "out of memory");
}

// Given a null flush callback, libpng would use its default, which treats the io pointer as a
// FILE.
void flush_nothing(png_structp) {}

// libpng requires that its error callback never return. The text is copied first, cut to 255
// characters if longer.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

void on_warning(png_structp, png_const_charp) {}

bool run_encoder(const RgbaImage& image, PngSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Errors raised below return here a second time with a nonzero value. png and info are not
    // changed after this call, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, append_bytes, flush_nothing);
    // The picture is already in memory, so any size PNG can carry is acceptable.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    const size_t stride = size_t{image.width} * 4;
    // Rows are packed at four bytes a pixel, and the size_t stride keeps the offset from wrapping
    // at 32 bits.
    for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.pixels.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const RgbaImage& image) {
    std::vector<uint8_t> bytes;
    PngSink sink{&bytes};
    // Bytes gathered before a failure are discarded. An empty message means that creating the
    // structs failed without a reported error.
    if (!run_encoder(image, sink)) {
        return fail(sink.message[0] != '\0' ? std::string(sink.message) : std::string("PNG encoder unavailable"));
    }
    return bytes;
}

}  // namespace cedar::output_encoders
