// WebP through libwebp. The file is held in memory (it counts against the allowance);
// the demuxer finds the first frame, the canvas size and the EXIF chunk.

#include <sys/stat.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cerrno>
#include <memory>
#include <string>

#include "engine/image/codec.h"
#include "platform/files.h"

namespace cedar::image_io {
namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// Returns the bytes from the stream's current position to the end, sized by fstat before anything
// is allocated. A file over kDecodeMemoryLimit is refused unread, while one of exactly that size
// passes.
Result<std::vector<uint8_t>> read_rest(std::FILE* file) {
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0) return fail(os_error_text(errno));
    if (static_cast<uint64_t>(st.st_size) > kDecodeMemoryLimit)
        return fail("Memory limit exceeded: the file is larger than the " + std::to_string(kDecodeMemoryLimit) +
                    " bytes allowed for decoding");
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    if (bytes.empty()) return bytes;
    // fread may deliver fewer bytes than the file size, for instance when the position is past the
    // start, so the vector is cut to what arrived. Only ferror tells a failed read from a plain
    // end of file.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    if (std::ferror(file)) return fail(os_error_text(errno));
    return bytes;
}

std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "invalid bitstream";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding suspended";
        case VP8_STATUS_USER_ABORT: return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the data is truncated";
        default: return "unknown error";
    }
}

// Looks up the first EXIF chunk; no chunk gives nullopt. The orientation is taken out before the
// iterator is released.
std::optional<int> stored_orientation(WebPDemuxer* demux) {
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) return std::nullopt;
    auto orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

// Decodes the first frame in place onto a transparent canvas.
Result<void> decode_first_frame(WebPDemuxer* demux, RgbaImage& canvas) {
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) return fail("WebP decoding error: the file holds no image");
    // The far edges are summed in 64 bits, so the comparison with the canvas cannot be fooled by a
    // wrapped sum.
    const uint64_t right = static_cast<uint64_t>(frame.x_offset) + frame.width;
    const uint64_t bottom = static_cast<uint64_t>(frame.y_offset) + frame.height;
    // The fragment is only a pointer and a size into the file's bytes, which decode_webp keeps
    // alive, so it stays valid after the iterator is released.
    const WebPData fragment = frame.fragment;
    WebPDemuxReleaseIterator(&frame);
    uint8_t* result = nullptr;
    if (right <= canvas.width && bottom <= canvas.height) {
        const size_t stride = static_cast<size_t>(canvas.width) * 4;
        // On a 10 x 10 canvas the stride is 40, so a frame at (2, 3) starts at byte 3 * 40 + 2 * 4
        // = 128 and has 400 - 128 = 272 bytes of room. Stepping by the canvas stride leaves pixels
        // outside the frame transparent.
        uint8_t* origin = canvas.pixels.data() + frame.y_offset * stride + static_cast<size_t>(frame.x_offset) * 4;
        const size_t room = canvas.pixels.size() - (origin - canvas.pixels.data());
        result = WebPDecodeRGBAInto(fragment.bytes, fragment.size, origin, room, static_cast<int>(stride));
    }
    // Null means either a failed decode or a frame reaching outside the canvas. A frame 50 wide at
    // x = 60 on a canvas 100 wide ends at 110 and is never decoded; its header may still parse as
    // OK, which is then reported as an invalid bitstream.
    if (!result) {
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(fragment.bytes, fragment.size, &features);
        return fail("WebP decoding error: " +
                    status_text(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status));
    }
    return {};
}

// Ties the picture's pixels and the encoder's output buffer to one scope, so each early return of
// encode_webp_lossless frees both. Both are initialised at once because the destructor hands both
// to libwebp whatever happened between.
struct PictureGuard {
    WebPPicture picture;
    WebPMemoryWriter writer;
    PictureGuard() {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~PictureGuard() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
};

}  // namespace

Result<Decoded> decode_webp(std::FILE* file, bool want_orientation) {
    // The demuxer refers to these bytes without copying them. They are declared before it, so they
    // are destroyed after it.
    const auto bytes = TRY(read_rest(file));
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) {
        // Parsing what is there tells a file cut short from one that is malformed.
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // Only the state is wanted, so the partial demuxer is deleted at once; deleting null is
        // harmless. Any state but a parse error counts as truncated data.
        WebPDemuxDelete(WebPDemuxPartial(&data, &state));
        return fail("WebP decoding error: " + status_text(state == WEBP_DEMUX_PARSE_ERROR
                                                              ? VP8_STATUS_BITSTREAM_ERROR
                                                              : VP8_STATUS_NOT_ENOUGH_DATA));
    }
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // The size comes from the container, so it is checked, together with the file already in
    // memory, before the canvas below is allocated.
    TRY(check_decode_size(width, height, 4, bytes.size()));
    Decoded out;
    out.image = RgbaImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    TRY(decode_first_frame(demux.get(), out.image));
    // A missing EXIF chunk or an unreadable orientation becomes 1, the upright orientation in
    // EXIF. When not asked for, the field keeps its default.
    if (want_orientation) out.orientation = stored_orientation(demux.get()).value_or(1);
    return out;
}

Result<std::vector<uint8_t>> encode_webp_lossless(PixelView view) {
    TRY(check_encode_size(view, WEBP_MAX_DIMENSION, "WebP"));
    WebPConfig config;
    if (!WebPConfigInit(&config)) return fail("WebP encoder: version mismatch");
    config.lossless = 1;
    config.exact = 1;  // keep the colour of transparent pixels: alpha is straight
    if (!WebPValidateConfig(&config)) return fail("WebP encoder: invalid configuration");
    PictureGuard guard;
    WebPPicture& picture = guard.picture;
    // This and the two sides must be set before the import, which allocates by them and fills
    // either ARGB or YUV samples; lossless coding works from ARGB.
    picture.use_argb = 1;
    picture.width = static_cast<int>(view.width);
    picture.height = static_cast<int>(view.height);
    // Rows are taken as tightly packed. Even at WEBP_MAX_DIMENSION, 16383 pixels of 4 channels
    // make a stride of 65532, well within an int.
    const int stride = static_cast<int>(view.width) * view.channels;
    const int imported = view.channels == 4 ? WebPPictureImportRGBA(&picture, view.data, stride)
                                            : WebPPictureImportRGB(&picture, view.data, stride);
    if (!imported) return fail("WebP encoding error: out of memory");
    // WebPMemoryWrite finds its growing buffer through custom_ptr, so the two must be set
    // together, before encoding starts.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &guard.writer;
    if (!WebPEncode(&config, &picture))
        return fail("WebP encoding error: code " + std::to_string(static_cast<int>(picture.error_code)));
    // The result is a copy, since the guard frees the writer's memory on return.
    return std::vector<uint8_t>(guard.writer.mem, guard.writer.mem + guard.writer.size);
}

}  // namespace cedar::image_io
