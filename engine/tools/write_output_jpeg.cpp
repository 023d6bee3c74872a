// Baseline JPEG through libjpeg into memory. libjpeg reports errors through its error
// manager, which here jumps back to `run_encoder`; everything that lives across that
// jump is held in the caller's `JpegJob`, not in locals of the jumping function.

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <memory>

#include <jpeglib.h>
#include <new>
#include <string>

#include "engine/tools/write_output_encoders.h"

namespace cedar::output_encoders {
namespace {

constexpr size_t kChunk = 8192;

struct JpegJob {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    uint8_t chunk[kChunk] = {};
    std::vector<uint8_t> bytes;
};

JpegJob& job_of(j_compress_ptr cinfo) { return *static_cast<JpegJob*>(cinfo->client_data); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto& job = job_of(reinterpret_cast<j_compress_ptr>(cinfo));
    (*cinfo->err->format_message)(cinfo, job.message);
    std::longjmp(job.jump, 1);
}

void on_message(j_common_ptr, int) {}

[[noreturn]] void out_of_memory(j_compress_ptr cinfo) {
    auto& job = job_of(cinfo);
    std::snprintf(job.message, sizeof job.message, "out of memory");
    std::longjmp(job.jump, 1);
}

void collect(j_compress_ptr cinfo, size_t count) {
    auto& job = job_of(cinfo);
    bool ok = true;
    try {
        job.bytes.insert(job.bytes.end(), job.chunk, job.chunk + count);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) out_of_memory(cinfo);
    job.destination.next_output_byte = job.chunk;
    job.destination.free_in_buffer = kChunk;
}

void start_destination(j_compress_ptr cinfo) { collect(cinfo, 0); }

boolean empty_destination(j_compress_ptr cinfo) {
    collect(cinfo, kChunk);
    return TRUE;
}

void finish_destination(j_compress_ptr cinfo) {
    collect(cinfo, kChunk - job_of(cinfo).destination.free_in_buffer);
}

void set_parameters(jpeg_compress_struct& cinfo, const RgbaImage& image, int quality) {
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;  // the fourth byte of each pixel is skipped
    jpeg_set_defaults(&cinfo);
    // Annex K tables scaled by the IJG rule, limited to baseline's 1..255.
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    cinfo.density_unit = 0;
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
}

bool run_encoder(const RgbaImage& image, int quality, JpegJob& job) {
    job.cinfo.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = on_error;
    job.errors.emit_message = on_message;
    job.cinfo.client_data = &job;
    if (setjmp(job.jump)) {
        jpeg_destroy_compress(&job.cinfo);
        return false;
    }
    jpeg_create_compress(&job.cinfo);
    job.destination.init_destination = start_destination;
    job.destination.empty_output_buffer = empty_destination;
    job.destination.term_destination = finish_destination;
    job.cinfo.dest = &job.destination;
    set_parameters(job.cinfo, image, quality);
    jpeg_start_compress(&job.cinfo, TRUE);
    const size_t stride = size_t{image.width} * 4;
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        auto* row = const_cast<JSAMPLE*>(image.pixels.data() + job.cinfo.next_scanline * stride);
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    jpeg_destroy_compress(&job.cinfo);
    return true;
}

}  // namespace

Result<std::vector<uint8_t>> encode_jfif_jpeg(const RgbaImage& image, int quality) {
    TRY(check_encoder_size(image.width, image.height, kJpegMaxSide, "JPEG"));
    auto job = std::make_unique<JpegJob>();
    if (!run_encoder(image, quality, *job)) return fail(std::string(job->message));
    return std::move(job->bytes);
}

}  // namespace cedar::output_encoders
