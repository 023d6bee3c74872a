#include "engine/tools/write_output.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "engine/image/image.h"
#include "engine/tools/compositing.h"
#include "engine/tools/write_output_encoders.h"
#include "platform/files.h"

namespace cedar {
namespace {

using namespace output_encoders;

// Encoding happens wholly in memory; only complete files reach the file system, through a
// temporary file renamed into place, so the destination is replaced in one step or not at all.
// A failure to create the file is named `create_step`; encoding and every later failure
// `write_step`.
Result<void> store_encoded(Result<std::vector<uint8_t>> encoded, const std::filesystem::path& dest,
                           std::string_view write_step, std::string_view create_step) {
    const std::vector<uint8_t> bytes = TRY_CTX(std::move(encoded), write_step);
    return write_file_atomic(dest, bytes, WriteSteps{create_step, write_step});
}

bool is_opaque(const RgbaImage& image) {
    for (size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 255) return false;
    }
    return true;
}

// JPEG shows transparency as white. Flattening an opaque image gives every pixel back
// unchanged, so that case skips the copy. The encoder reads the colour bytes of the
// RGBA pixels in place, with no separate RGB copy.
Result<void> write_jpeg(const RgbaImage& image, int quality, const std::filesystem::path& dest) {
    auto encoded = is_opaque(image) ? encode_jfif_jpeg(image, quality)
                                    : encode_jfif_jpeg(flatten_onto(image, kWhite), quality);
    return store_encoded(std::move(encoded), dest, "write JPEG", "create JPEG");
}

Result<void> write_svg(const RgbaImage& image, const VectorOpts& vector, const std::filesystem::path& dest) {
    const std::string document = TRY(encode_svg(image, vector));  // "vectorize: ..." stands alone
    return with_context(write_file_atomic(dest, document), "write SVG");
}

std::string_view write_step(OutputFormat format) {
    switch (format) {
        case OutputFormat::png: return "write PNG";
        case OutputFormat::jpeg: return "write JPEG";
        case OutputFormat::webp: return "write WebP";
        case OutputFormat::svg: return "write SVG";
    }
    return "write";
}

Result<void> write_in_format(const RgbaImage& image, const OutputSpec& spec, const std::filesystem::path& dest) {
    const int quality = effective_quality(spec.quality);
    const std::string_view step = write_step(spec.format);
    switch (spec.format) {
        case OutputFormat::png: return store_encoded(encode_png(image), dest, step, step);
        case OutputFormat::jpeg: return write_jpeg(image, quality, dest);
        case OutputFormat::webp:
            if (spec.lossless) return store_encoded(encode_webp_lossless_with_alpha(image), dest, step, "create WebP");
            return store_encoded(encode_webp_lossy(image, quality), dest, step, step);
        case OutputFormat::svg: return write_svg(image, spec.vector, dest);
    }
    return fail("unknown output format");
}

}  // namespace

int effective_quality(uint8_t quality) {
    if (quality == 0) return 1;
    return quality > 100 ? 100 : quality;
}

Result<void> write_output(const RgbaImage& image, const OutputSpec& spec, const std::filesystem::path& dest) {
    const std::filesystem::path parent = dest.parent_path();
    if (!parent.empty()) TRY(ensure_dir(parent));
    // A flattened copy or an encoder's buffers may be more than the system will give; that
    // ends this file, not the program.
    try {
        return write_in_format(image, spec, dest);
    } catch (const std::bad_alloc&) {
        return fail(Error("not enough memory").context(std::string(write_step(spec.format))));
    }
}

}  // namespace cedar
