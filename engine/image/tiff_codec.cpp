// TIFF through libtiff, first page only. Plain 8-, 16- and 32-bit integer and 32- and 64-bit
// float grey and RGB, in strips or tiles, are read as stored; every other layout goes through
// libtiff's RGBA reader.

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

#include "engine/image/codec.h"

namespace cedar::image_io {
namespace {

// Holds the message for one open TIFF. The libtiff handle keeps a pointer to it, so it has to
// outlive the handle; both callers declare it first.
struct TiffStatus {
    std::string error;
};

// Keeps the first message, since later ones tend to be consequences of it, and cuts the text at
// 511 characters. Returning 1 tells libtiff that the error is handled, so its global handler does
// not print it as well.
int on_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
    auto* status = static_cast<TiffStatus*>(user_data);
    if (status->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        status->error = module ? std::string(module) + ": " + text : text;
    }
    return 1;
}

// Drops warnings; the 1 keeps them from libtiff's global handler, which would print them.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Reading goes through the caller's FILE, writing into a growing buffer.
struct MemoryStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// At the end of the file or on a read error fread gives a short count, from which libtiff sees
// that it got less than it asked for.
tmsize_t file_read(thandle_t h, void* buffer, tmsize_t size) {
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(h)));
}
// Decoding opens for reading, so a write is answered with failure.
tmsize_t file_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t file_seek(thandle_t h, toff_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(h);
    // toff_t is unsigned while off_t is signed: an offset above INT64_MAX would turn negative in
    // the cast, so it is refused first.
    if (offset > static_cast<toff_t>(INT64_MAX) || ::fseeko(file, static_cast<off_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(::ftello(file));
}
// Asks for the size through fstat, which leaves the FILE's read position alone. A failed call
// reports 0.
toff_t file_size(thandle_t h) {
    struct stat st {};
    return ::fstat(fileno(static_cast<std::FILE*>(h)), &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

tmsize_t memory_read(thandle_t h, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryStream*>(h);
    // A position at or past the end yields 0 bytes; testing it first keeps the unsigned
    // subtraction from wrapping.
    const size_t n = m->position < m->bytes.size() ? std::min<size_t>(size, m->bytes.size() - m->position) : 0;
    if (n > 0) std::memcpy(buffer, m->bytes.data() + m->position, n);
    m->position += n;
    return static_cast<tmsize_t>(n);
}
// Overwrites existing bytes or extends the buffer as needed, because libtiff goes back to fill in
// offsets it could not know earlier. If a seek went past the end, resize fills the gap with zeros.
tmsize_t memory_write(thandle_t h, void* buffer, tmsize_t size) {
    auto* m = static_cast<MemoryStream*>(h);
    const size_t end = m->position + static_cast<size_t>(size);
    if (end > m->bytes.size()) m->bytes.resize(end);
    if (size > 0) std::memcpy(m->bytes.data() + m->position, buffer, static_cast<size_t>(size));
    m->position = end;
    return size;
}
toff_t memory_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<MemoryStream*>(h);
    const toff_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->bytes.size() : 0;
    // A negative relative offset arrives as a huge unsigned value, and the wrapping addition still
    // lands on the right position. Seeking past the end is allowed; the buffer grows at the next
    // write.
    m->position = static_cast<size_t>(base + offset);
    return m->position;
}
toff_t memory_size(thandle_t h) { return static_cast<MemoryStream*>(h)->bytes.size(); }

// The FILE or MemoryStream belongs to the caller, so closing the TIFF leaves it as it is.
int close_nothing(thandle_t) { return 0; }
// Returning 0 says that the data cannot be mapped, and libtiff falls back to the read callback.
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Both directions open here and differ in mode and callbacks. Error handlers are set for this
// handle rather than globally, so each open TIFF reports into its own status. Returns null on
// failure, with libtiff's message in status if it gave one.
TiffPtr open_tiff(thandle_t handle, const char* mode, TiffStatus& status, TIFFReadWriteProc read,
                  TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &status);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &status);
    // Caps any single allocation by libtiff, so sizes claimed in a damaged header cannot make it
    // request more than the decode limit at once.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeMemoryLimit));
    return TiffPtr(TIFFClientOpenExt("image", mode, handle, read, write, seek, close_nothing, size, map_nothing,
                                     unmap_nothing, options.get()));
}

std::unexpected<Error> tiff_failure(const TiffStatus& status, const char* fallback) {
    return fail("TIFF decoding error: " + (status.error.empty() ? std::string(fallback) : status.error));
}

// A missing tag yields the default that TIFF defines for it, or 0 if there is none. Use it for
// tags with a single 16-bit value: libtiff writes through an untyped pointer, and a wider value
// would overrun the variable.
uint16_t field16(TIFF* tif, uint32_t tag) {
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

// How one stored sample is laid out: its width in bits and whether it is a float.
struct SampleKind {
    int bits = 8;
    bool is_float = false;
};

// The width is taken as stored, so sample_to_8 may rely on it only once is_plain_kind has accepted
// the file.
SampleKind sample_kind(TIFF* tif) {
    return {field16(tif, TIFFTAG_BITSPERSAMPLE), field16(tif, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_IEEEFP};
}

// Signed integers, 16-bit floats and samples narrower than 8 bits, such as bilevel scans, fail
// here and take the RGBA route.
bool is_plain_kind(TIFF* tif) {
    const uint16_t bits = field16(tif, TIFFTAG_BITSPERSAMPLE), format = field16(tif, TIFFTAG_SAMPLEFORMAT);
    if (format == SAMPLEFORMAT_IEEEFP) return bits == 32 || bits == 64;
    return format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32);
}

// The stored samples can be read one by one: unsigned 8-, 16- or 32-bit or 32- or 64-bit
// float grey or RGB, optionally with one straight (or unspecified) alpha sample.
bool is_plain_layout(TIFF* tif) {
    const uint16_t samples = field16(tif, TIFFTAG_SAMPLESPERPIXEL);
    const uint16_t photometric = field16(tif, TIFFTAG_PHOTOMETRIC);
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
    // The count is tested before extra is read, since without extra samples there is no array to
    // look at. Premultiplied alpha is turned away because convert_row copies colours without
    // dividing by alpha.
    const bool straight_alpha = extra_count == 0 || extra[0] != EXTRASAMPLE_ASSOCALPHA;
    return is_plain_kind(tif) && (grey || rgb) && straight_alpha &&
           field16(tif, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG;
}

// Floats are clamped to 0–1 (NaN counts as 0); every kind is scaled to 0–255 with rounding.
uint8_t float_to_8(double value) {
    // Written as a negated comparison because any comparison with NaN is false, so NaN takes this
    // branch and does not reach lround.
    if (!(value > 0.0)) return 0;
    return value >= 1.0 ? 255 : static_cast<uint8_t>(std::lround(value * 255.0));
}

// The index counts samples, not bytes. memcpy avoids an unaligned read from the byte buffer, and
// the value needs no swapping because libtiff hands out tiles and rows in the machine's byte
// order.
template <class T>
T load_sample(const uint8_t* in, size_t at) {
    T value;
    std::memcpy(&value, in + at * sizeof(T), sizeof(T));
    return value;
}

uint8_t sample_to_8(const uint8_t* in, size_t at, SampleKind kind) {
    if (kind.is_float) {
        return float_to_8(kind.bits == 32 ? load_sample<float>(in, at) : load_sample<double>(in, at));
    }
    switch (kind.bits) {
        case 8: return in[at];
        case 16: return scale_16_to_8(load_sample<uint16_t>(in, at));
        // The product needs up to 40 bits, hence uint64_t. Adding half the divisor rounds to
        // nearest: 0x80000000 gives 549755813887 / 4294967295, which is 128.
        default: return static_cast<uint8_t>((load_sample<uint32_t>(in, at) * uint64_t{255} + 0x7FFFFFFF) / 0xFFFFFFFF);
    }
}

// Expands one row to RGBA. The sample count alone decides the layout: 1 is grey, 2 grey with
// alpha, 3 RGB, 4 RGB with alpha. A grey and alpha pair of 90 and 40 becomes 90, 90, 90, 40.
void convert_row(const uint8_t* in, uint8_t* out, uint32_t width, int samples, SampleKind kind) {
    const bool grey = samples <= 2;
    const bool alpha = samples == 2 || samples == 4;
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        uint8_t s[4] = {};
        for (int i = 0; i < samples; ++i) s[i] = sample_to_8(in, static_cast<size_t>(x) * samples + i, kind);
        out[0] = s[0];
        out[1] = grey ? s[0] : s[1];
        out[2] = grey ? s[0] : s[2];
        out[3] = alpha ? s[samples - 1] : 255;
    }
}

// Copies the image tile by tile. libtiff returns tiles at the right and bottom edges in full size,
// padding included, so each one is clipped to the image before conversion.
Result<void> read_plain_tiles(TIFF* tif, const TiffStatus& status, RgbaImage& image) {
    const int samples = field16(tif, TIFFTAG_SAMPLESPERPIXEL);
    const SampleKind kind = sample_kind(tif);
    const int bits = kind.bits;
    uint32_t tile_w = 0, tile_h = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
    const tmsize_t row_size = TIFFTileRowSize(tif);
    // A zero side would keep the loops below from advancing, and a row shorter than its samples
    // would let convert_row read past the tile buffer.
    if (tile_w == 0 || tile_h == 0 || row_size < static_cast<tmsize_t>(tile_w) * samples * bits / 8)
        return tiff_failure(status, "bad tile size");
    std::vector<uint8_t> tile(static_cast<size_t>(row_size) * tile_h);
    for (uint32_t y0 = 0; y0 < image.height; y0 += tile_h) {
        for (uint32_t x0 = 0; x0 < image.width; x0 += tile_w) {
            if (TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) < 0) return tiff_failure(status, "cannot read a tile");
            // With an image 100 wide and tiles of 64, the second tile starts at 64 and gives 36
            // columns.
            const uint32_t w = std::min(tile_w, image.width - x0), h = std::min(tile_h, image.height - y0);
            for (uint32_t y = 0; y < h; ++y)
                convert_row(tile.data() + static_cast<size_t>(y) * row_size,
                            image.pixels.data() + ((static_cast<size_t>(y0) + y) * image.width + x0) * 4, w, samples,
                            kind);
        }
    }
    return {};
}

Result<void> read_plain(TIFF* tif, const TiffStatus& status, RgbaImage& image) {
    if (TIFFIsTiled(tif)) return read_plain_tiles(tif, status, image);
    const int samples = field16(tif, TIFFTAG_SAMPLESPERPIXEL);
    const SampleKind kind = sample_kind(tif);
    const int bits = kind.bits;
    const tmsize_t line = TIFFScanlineSize(tif);
    // convert_row trusts the width and sample count, so the buffer libtiff sizes has to cover
    // them.
    if (line < static_cast<tmsize_t>(image.width) * samples * bits / 8) return tiff_failure(status, "bad row size");
    std::vector<uint8_t> buffer(static_cast<size_t>(line));
    // Rows are read from top to bottom, the order in which compressed strips can be decoded
    // without starting over.
    for (uint32_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0) return tiff_failure(status, "cannot read a row");
        convert_row(buffer.data(), image.pixels.data() + static_cast<size_t>(y) * image.width * 4, image.width, samples,
                    kind);
    }
    return {};
}

// libtiff's RGBA reader premultiplies alpha; undo it, since our alpha is straight.
void unpremultiply(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        // Alpha 0 leaves no colour to recover and would divide by zero; at 255 the stored colour
        // is already right.
        if (a == 0 || a == 255) continue;
        // Adding a / 2 rounds: 64 under alpha 128 gives (16320 + 64) / 128 = 128. A colour above
        // its alpha would pass 255, as 200 under alpha 100 gives 510, so it is capped.
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (pixels[i + c] * 255 + a / 2) / a));
    }
}

// Lets libtiff convert whatever layout the plain readers refuse. Failures of the first two calls
// are described in message, those while reading pixels through status.
Result<void> read_through_rgba(TIFF* tif, const TiffStatus& status, RgbaImage& image) {
    char message[1024] = {};
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&reader, tif, 0, message))
        return fail(std::string("TIFF decoding error: ") + message);
    // Left alone, libtiff would arrange the rows from the bottom up.
    reader.req_orientation = reader.orientation;  // rows as stored; turning is ours
    // libtiff packs each pixel into a 32-bit word with red in the lowest byte, so on a
    // little-endian machine the bytes in memory are already R, G, B, A.
    const int ok =
        TIFFRGBAImageGet(&reader, reinterpret_cast<uint32_t*>(image.pixels.data()), image.width, image.height);
    const bool has_alpha = reader.alpha != 0;
    TIFFRGBAImageEnd(&reader);
    if (!ok) return tiff_failure(status, "cannot read the image");
    if (has_alpha) unpremultiply(image.pixels);
    return {};
}

// The buffer a decode holds besides the pixels: a tile or a row as stored for the plain
// reader; for libtiff's RGBA reader a strip or tile, one for each plane when planes are
// stored apart.
uint64_t working_bytes(TIFF* tif, bool plain) {
    if (plain) return TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFScanlineSize64(tif);
    // With separate planes a strip or tile holds one channel, so three-channel data counts three
    // of them; interleaved data has all channels in one.
    const uint64_t planes =
        field16(tif, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE ? field16(tif, TIFFTAG_SAMPLESPERPIXEL) : 1;
    return planes * (TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
}

}  // namespace

// Opens the file, picks a reader and returns the pixels as stored. The orientation is passed on in
// the result, not applied here. The FILE stays open and remains the caller's.
Result<Decoded> decode_tiff(std::FILE* file, bool want_orientation) {
    TiffStatus status;
    TiffPtr tif = open_tiff(file, "rm", status, file_read, file_write, file_seek, file_size);
    if (!tif) return tiff_failure(status, "cannot read the header");
    uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    const bool plain = is_plain_layout(tif.get());
    // Has to come before the pixel buffer is allocated: the sides come straight from the header,
    // and this turns away sizes over the limit, with the reader's own buffer counted in.
    TRY(check_decode_size(width, height, 4, working_bytes(tif.get(), plain)));
    Decoded out;
    out.image = RgbaImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    if (plain)
        TRY(read_plain(tif.get(), status, out.image));
    else
        TRY(read_through_rgba(tif.get(), status, out.image));
    uint16_t orientation = 1;
    // TIFFGetField fails when the tag is absent, and the default in Decoded then stands.
    if (want_orientation && TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation)) out.orientation = orientation;
    return out;
}

Result<std::vector<uint8_t>> encode_tiff(PixelView view) {
    TRY(check_encode_size(view, UINT32_MAX, "TIFF"));
    // Stream and status are declared before the handle so that they are destroyed after it: on an
    // early return, closing the TIFF may still write to the one and report to the other.
    MemoryStream stream;
    TiffStatus status;
    TiffPtr tif = open_tiff(&stream, "w", status, memory_read, memory_write, memory_seek, memory_size);
    if (!tif) return fail("TIFF encoding error: " + status.error);
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, view.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, view.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, view.channels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, view.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Stores differences between neighbouring pixels, which LZW packs better. The tag belongs to
    // the LZW codec, so the compression has to be set first.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (view.channels == 4) {
        // Marks the alpha as straight, so readers do not take the colours for premultiplied;
        // is_plain_layout accepts this kind when the file is loaded again.
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    // The default strip height is worked out from the row size, so width, channels and depth must
    // be set by now.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    const size_t stride = static_cast<size_t>(view.width) * view.channels;
    std::vector<uint8_t> row(stride);  // libtiff may change the row it is given
    for (uint32_t y = 0; y < view.height; ++y) {
        std::memcpy(row.data(), view.data + y * stride, stride);
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return fail("TIFF encoding error: " + status.error);
    }
    // Flushing here brings out a failure in the last writes, which TIFFClose could not report
    // because it returns nothing.
    if (!TIFFFlush(t)) return fail("TIFF encoding error: " + status.error);
    // Closes the handle before the bytes are taken, since closing can still write to the stream.
    tif.reset();
    // The explicit move is needed because a member of a local is not moved on return by itself.
    return std::move(stream.bytes);
}

}  // namespace cedar::image_io
