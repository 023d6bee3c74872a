// JPEG through libjpeg-turbo. libjpeg reports errors by longjmp, so its calls run inside
// `jpeg_step`, whose frame holds nothing that needs destroying.

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/image/codec.h"

namespace cedar::image_io {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about damaged data are tolerated, but a file that ends early is an error:
// the decoder would otherwise hand back a picture partly made up.
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

void use_errors(JpegErrors& errors, jpeg_error_mgr*& slot) {
    slot = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    errors.message[0] = '\0';
}

// Runs libjpeg calls; false when libjpeg reported an error (by longjmp back here). Only
// plain values live in this frame, so nothing is skipped by the jump.
template <class Step>
bool jpeg_step(JpegErrors& errors, Step&& step) {
    if (setjmp(errors.jump)) return false;
    step();
    return true;
}

std::unexpected<Error> jpeg_failure(const JpegErrors& errors, const char* action) {
    return fail(std::string("JPEG ") + action + " error: " + errors.message);
}

struct DecompressGuard {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~DecompressGuard() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// The encoder writes into a vector this code owns. libjpeg's own memory destination
// would not do: when it has grown its buffer and then fails, the caller's pointer still
// names the buffer it already freed.
struct VectorDestination {
    jpeg_destination_mgr manager{};
    std::vector<uint8_t> bytes;
};

VectorDestination& destination_of(j_compress_ptr cinfo) {
    return *reinterpret_cast<VectorDestination*>(cinfo->dest);
}

void start_destination(j_compress_ptr cinfo) {
    auto& dest = destination_of(cinfo);
    dest.manager.next_output_byte = dest.bytes.data();
    dest.manager.free_in_buffer = dest.bytes.size();
}

boolean grow_destination(j_compress_ptr cinfo) {
    auto& dest = destination_of(cinfo);
    const size_t used = dest.bytes.size();
    bool grown = true;
    try {
        dest.bytes.resize(used * 2);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);  // longjmp, outside the catch
    dest.manager.next_output_byte = dest.bytes.data() + used;
    dest.manager.free_in_buffer = dest.bytes.size() - used;
    return TRUE;
}

void finish_destination(j_compress_ptr cinfo) {
    auto& dest = destination_of(cinfo);
    dest.bytes.resize(dest.bytes.size() - dest.manager.free_in_buffer);
}

struct CompressGuard {
    jpeg_compress_struct cinfo{};
    bool created = false;
    VectorDestination destination;
    CompressGuard() {
        destination.bytes.resize(size_t{1} << 16);
        destination.manager.init_destination = start_destination;
        destination.manager.empty_output_buffer = grow_destination;
        destination.manager.term_destination = finish_destination;
    }
    ~CompressGuard() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

std::optional<int> stored_orientation(const jpeg_decompress_struct& cinfo) {
    static constexpr char kExif[] = "Exif\0";
    for (auto* m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, kExif, 6) == 0)
            return exif_orientation({m->data, m->data_length});
    }
    return std::nullopt;
}

// Adobe CMYK files store inverted inks, so each colour is its ink times the black.
void cmyk_to_rgba(const uint8_t* cmyk, uint8_t* rgba, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
        for (int c = 0; c < 3; ++c) rgba[c] = static_cast<uint8_t>((cmyk[c] * cmyk[3] + 127) / 255);
        rgba[3] = 255;
    }
}

// Full-image buffers libjpeg keeps besides the result: the coefficients of a
// multi-scan (progressive) file, two bytes a sample.
uint64_t coefficient_bytes_per_pixel(const jpeg_decompress_struct& cinfo) {
    return jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo)) ? 2u * cinfo.num_components : 0u;
}

}  // namespace

Result<Decoded> decode_jpeg(std::FILE* file, bool want_orientation) {
    JpegErrors errors;
    DecompressGuard guard;
    jpeg_decompress_struct& cinfo = guard.cinfo;
    use_errors(errors, cinfo.err);
    const bool header_read = jpeg_step(errors, [&] {
        jpeg_create_decompress(&cinfo);
        guard.created = true;
        cinfo.mem->max_memory_to_use = kDecodeMemoryLimit;
        jpeg_stdio_src(&cinfo, file);
        if (want_orientation) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
    });
    if (!header_read) return jpeg_failure(errors, "decoding");
    const uint32_t width = cinfo.image_width, height = cinfo.image_height;
    TRY(check_decode_size(width, height, 4 + coefficient_bytes_per_pixel(cinfo)));
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    Decoded out;
    if (want_orientation) out.orientation = stored_orientation(cinfo).value_or(1);
    if (!jpeg_step(errors, [&] { jpeg_start_decompress(&cinfo); })) return jpeg_failure(errors, "decoding");
    if (cinfo.output_width != width || cinfo.output_height != height || cinfo.output_components != 4)
        return fail("JPEG decoder: unexpected output layout");
    out.image = RgbaImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::vector<uint8_t> cmyk_row(cmyk ? static_cast<size_t>(width) * 4 : 0);
    bool complete = true;
    const bool decoded = jpeg_step(errors, [&] {
        while (complete && cinfo.output_scanline < height) {
            uint8_t* row = out.image.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * width * 4;
            JSAMPROW target = cmyk ? cmyk_row.data() : row;
            complete = jpeg_read_scanlines(&cinfo, &target, 1) == 1;
            if (cmyk) cmyk_to_rgba(cmyk_row.data(), row, width);
        }
        if (complete) jpeg_finish_decompress(&cinfo);
    });
    if (!decoded) return jpeg_failure(errors, "decoding");
    if (!complete) return fail("JPEG decoding error: no more data");
    return out;
}

Result<std::vector<uint8_t>> encode_jpeg(PixelView view, int quality, int jfif_minor_version) {
    TRY(check_encode_size(view, JPEG_MAX_DIMENSION, "JPEG"));
    if (view.channels != 1 && view.channels != 3 && view.channels != 4) {
        return fail("JPEG encoder: needs grey, RGB or RGBA pixels");
    }
    JpegErrors errors;
    CompressGuard guard;
    jpeg_compress_struct& cinfo = guard.cinfo;
    use_errors(errors, cinfo.err);
    const size_t stride = static_cast<size_t>(view.width) * view.channels;
    const bool encoded = jpeg_step(errors, [&] {
        jpeg_create_compress(&cinfo);
        guard.created = true;
        cinfo.dest = &guard.destination.manager;
        cinfo.image_width = view.width;
        cinfo.image_height = view.height;
        cinfo.input_components = view.channels;
        cinfo.in_color_space = view.channels == 4 ? JCS_EXT_RGBX : view.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&cinfo);
        cinfo.JFIF_minor_version = static_cast<UINT8>(jfif_minor_version);
        jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;  // no chroma subsampling
            cinfo.comp_info[c].v_samp_factor = 1;
        }
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(view.data + cinfo.next_scanline * stride);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    });
    if (!encoded) return jpeg_failure(errors, "encoding");
    return std::move(guard.destination.bytes);
}

}  // namespace cedar::image_io
