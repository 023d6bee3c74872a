// GIF through giflib: the first frame is decoded onto a transparent canvas of the
// logical screen; writing reduces the colours to one palette of at most 256 entries.

#include <gif_lib.h>

#include <algorithm>
#include <string>

#include "engine/image/codec.h"
#include "engine/image/palette.h"

namespace cedar::image_io {
namespace {

// The read callback for giflib. A short count at the end of the file or on a read error is passed
// on, and giflib turns it into its own error.
int read_from_file(GifFileType* gif, GifByteType* buffer, int length) {
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(length), static_cast<std::FILE*>(gif->UserData)));
}

// Closes the decoder on every way out of `decode_gif`. The FILE stays open for the caller, because
// giflib only knows it through the callback.
struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader() {
        if (gif) DGifCloseFile(gif, nullptr);
    }
};

std::unexpected<Error> gif_failure(int code, const char* action = "decoding") {
    // giflib returns null for a code it does not know, hence the fallback text.
    const char* text = GifErrorString(code);
    return fail(std::string("GIF ") + action + " error: " + (text ? text : "unknown error"));
}

// The transparent index of a graphic control extension, or -1.
Result<int> read_extension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_failure(gif->Error);
    int transparent = -1;
    // A block starts with its own length, so the data begins at `block + 1`; a graphic control
    // block carries 4 bytes.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    // The remaining sub-blocks must be consumed up to the terminator, which giflib reports as a
    // null block; otherwise the next record would be read from the middle of this extension.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_failure(gif->Error);
    }
    return transparent;
}

// The rows of a frame in the order they are stored (interlaced frames in four passes).
std::vector<uint32_t> row_order(uint32_t height, bool interlaced) {
    std::vector<uint32_t> order;
    order.reserve(height);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    // For a height of 10 the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    const uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint32_t y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    return order;
}

// Call it only right after giflib has announced an image descriptor record, as `decode_gif` does.
Result<Decoded> read_first_frame(GifFileType* gif, int transparent) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_failure(gif->Error);
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colors) return fail("GIF decoding error: the frame has no colour table");
    const uint32_t left = desc.Left, top = desc.Top, fw = desc.Width, fh = desc.Height;
    // The canvas grows when the frame reaches past the logical screen: a screen 100 wide with a
    // frame 20 wide at left 90 gives 110. The row writes below rely on this to stay inside the
    // buffer.
    const uint32_t width = std::max<uint32_t>(gif->SWidth, left + fw);
    const uint32_t height = std::max<uint32_t>(gif->SHeight, top + fh);
    // Counts 4 bytes for each canvas pixel plus one line of indices, before either buffer exists.
    TRY(check_decode_size(width, height, 4, fw));
    Decoded out;
    out.image = RgbaImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    std::vector<GifPixelType> line(fw);
    for (uint32_t y : row_order(fh, desc.Interlace)) {
        if (fw > 0 && DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) return gif_failure(gif->Error);
        uint8_t* row = out.image.pixels.data() + ((static_cast<size_t>(top) + y) * width + left) * 4;
        for (uint32_t x = 0; x < fw; ++x, row += 4) {
            const int index = line[x];
            // Skipped pixels keep the zeros of the canvas, so they are fully transparent.
            if (index == transparent) continue;
            // An index beyond the table has no colour to copy; the pixel stays black and becomes
            // opaque.
            if (index < colors->ColorCount) {
                const GifColorType& c = colors->Colors[index];
                row[0] = c.Red, row[1] = c.Green, row[2] = c.Blue;
            }
            row[3] = 255;
        }
    }
    return out;
}

// giflib takes a count other than `length` as a failed write.
int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifWriter {
    GifFileType* gif = nullptr;
    ~GifWriter() {
        if (gif) EGifCloseFile(gif, nullptr);
    }
};

}  // namespace

Result<Decoded> decode_gif(std::FILE* file) {
    int code = 0;
    GifReader reader;
    reader.gif = DGifOpen(file, read_from_file, &code);
    if (!reader.gif) return gif_failure(code);
    int transparent = -1;
    // Records are consumed in file order, and the first image ends the loop, so later frames are
    // not touched.
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(reader.gif, &record) == GIF_ERROR) return gif_failure(reader.gif->Error);
        if (record == IMAGE_DESC_RECORD_TYPE) return read_first_frame(reader.gif, transparent);
        if (record == TERMINATE_RECORD_TYPE) return fail("GIF decoding error: the file holds no image");
        if (record == EXTENSION_RECORD_TYPE) transparent = TRY(read_extension(reader.gif));
    }
}

Result<std::vector<uint8_t>> encode_gif(PixelView view) {
    // GIF stores its sides in 16 bits.
    TRY(check_encode_size(view, 65535, "GIF"));
    const Palette palette = reduce_to_palette(view);
    // Filled to 256 entries because giflib reads a whole power of two from it, which can exceed
    // the palette's size.
    std::vector<GifColorType> colors(256, GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.colors.size(); ++i)
        colors[i] = GifColorType{palette.colors[i][0], palette.colors[i][1], palette.colors[i][2]};
    // The smallest number of bits that holds the palette, at least 1: 5 colours need 3 bits, so
    // the table has 8 entries and the last three are black.
    int bits = 1;
    while ((1u << bits) < palette.colors.size()) ++bits;
    std::vector<uint8_t> bytes;
    int code = 0;
    GifWriter writer;
    // giflib appends to `bytes` through this pointer, even while closing, so `bytes` is declared
    // before `writer` and outlives it.
    writer.gif = EGifOpen(&bytes, write_to_vector, &code);
    if (!writer.gif) return gif_failure(code, "encoding");
    GifFileType* gif = writer.gif;
    ColorMapObject* map = GifMakeMapObject(1 << bits, colors.data());
    if (!map) return fail("GIF encoding error: out of memory");
    const int put = EGifPutScreenDesc(gif, view.width, view.height, bits, 0, map);
    // giflib has made its own copy, so the map is freed before the result is checked and neither
    // outcome leaks it.
    GifFreeMapObject(map);
    if (put == GIF_ERROR || EGifPutImageDesc(gif, 0, 0, view.width, view.height, false, nullptr) == GIF_ERROR)
        return gif_failure(gif->Error, "encoding");
    for (uint32_t y = 0; y < view.height; ++y) {
        GifPixelType* row = const_cast<GifPixelType*>(palette.indices.data() + static_cast<size_t>(y) * view.width);
        if (EGifPutLine(gif, row, static_cast<int>(view.width)) == GIF_ERROR)
            return gif_failure(gif->Error, "encoding");
    }
    // Closing frees the handle even when it fails, so the guard must let go first or it would
    // close it twice. The close also writes the trailer, which makes `bytes` complete only
    // afterwards.
    writer.gif = nullptr;
    if (EGifCloseFile(gif, &code) == GIF_ERROR) return gif_failure(code, "encoding");
    return bytes;
}

}  // namespace cedar::image_io
