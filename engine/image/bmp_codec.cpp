// Our own small BMP reader and writer: 1-, 4-, 8-, 16-, 24- and 32-bit pictures with the
// core, info and V2 to V5 headers, colour masks included, and run-length coded 4- and
// 8-bit pictures.

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <string>

#include "engine/image/codec.h"

namespace cedar::image_io {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
constexpr size_t kFileHeader = 14;

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
// The top byte is widened to unsigned before the shift, since shifting a promoted int by 24 could
// reach its sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// What the headers say about the picture, filled in by read_info and read_palette and then only
// read while pixels are decoded.
struct BmpLayout {
    uint32_t data_offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool top_down = false;
    int bits = 0;
    uint32_t compression = kRgb;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    std::vector<std::array<uint8_t, 3>> palette;
};

std::unexpected<Error> bmp_failure(const std::string& what) { return fail("BMP decoding error: " + what); }

Result<void> read_exact(std::FILE* file, uint8_t* data, size_t size) {
    if (std::fread(data, 1, size, file) != size) return bmp_failure("the file is truncated");
    return {};
}

// Masks for pictures that bring none of their own: five bits a channel for 16-bit pixels, eight
// otherwise. The alpha mask of 0 makes masked return its fallback, so such pictures come out
// opaque.
void default_masks(BmpLayout& bmp) {
    if (bmp.bits == 16)
        std::copy_n(std::begin({0x7C00u, 0x03E0u, 0x001Fu, 0u}), 4, bmp.masks);
    else
        std::copy_n(std::begin({0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0u}), 4, bmp.masks);
}

// Reads size, depth, compression and masks from a header already in memory. `info` points at the
// header's own size field. With a 40-byte header the masks follow it in the file, so this may read
// on and leaves the file at the colour table.
Result<void> read_info(std::FILE* file, const uint8_t* info, uint32_t size, BmpLayout& bmp) {
    // The 12-byte core header has 16-bit dimensions and no compression field, so the layout keeps
    // its uncompressed, bottom-up defaults.
    if (size == 12) {
        bmp.width = le16(info + 4);
        bmp.height = le16(info + 6);
        bmp.bits = static_cast<int>(le16(info + 10));
        return {};
    }
    const int32_t width = static_cast<int32_t>(le32(info + 4)), height = static_cast<int32_t>(le32(info + 8));
    // INT32_MIN is refused because its negation does not fit in an int32_t. Any other negative
    // height marks rows stored top to bottom.
    if (width <= 0 || height == 0 || height == INT32_MIN) return bmp_failure("invalid image size");
    bmp.width = static_cast<uint32_t>(width);
    bmp.top_down = height < 0;
    bmp.height = static_cast<uint32_t>(height < 0 ? -height : height);
    bmp.bits = static_cast<int>(le16(info + 14));
    bmp.compression = le32(info + 16);
    default_masks(bmp);
    if (bmp.compression != kBitfields && bmp.compression != kAlphaBitfields) return {};
    if (bmp.bits != 16 && bmp.bits != 32) return bmp_failure("colour masks need 16 or 32 bits a pixel");
    const int mask_count = bmp.compression == kAlphaBitfields ? 4 : 3;
    uint8_t masks[16] = {};
    // Headers of 52 bytes or more hold the masks themselves at offset 40, and from 56 bytes on the
    // alpha mask too. Shorter ones are followed by three masks, or four for kAlphaBitfields.
    if (size >= 52)
        std::copy_n(info + 40, size >= 56 ? 16 : 12, masks);
    else
        TRY(read_exact(file, masks, static_cast<size_t>(mask_count) * 4));
    for (int i = 0; i < 4; ++i) bmp.masks[i] = i < mask_count || size >= 56 ? le32(masks + i * 4) : 0;
    return {};
}

// Reads the colour table, which must be next in the file. Entries are stored blue, green, red,
// with a fourth byte unless the header is the core one, and are kept as red, green, blue.
Result<void> read_palette(std::FILE* file, uint32_t colors_used, int entry_size, BmpLayout& bmp) {
    if (bmp.bits > 8) return {};
    // Zero colours used means a full table: 16 entries for 4 bits. A table may be shorter than the
    // depth allows, so the decoders check each index against it.
    const uint32_t count = colors_used ? colors_used : 1u << bmp.bits;
    if (count > 256) return bmp_failure("the colour table is too large");
    std::vector<uint8_t> table(static_cast<size_t>(count) * entry_size);
    TRY(read_exact(file, table.data(), table.size()));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &table[static_cast<size_t>(i) * entry_size];
        bmp.palette.push_back({e[2], e[1], e[0]});
    }
    return {};
}

// Reads everything up to the pixels and leaves the file at the first pixel byte, where decode_bmp
// measures what is left and starts reading. Header, masks and colour table are read in file order,
// so these steps cannot be swapped.
Result<BmpLayout> read_layout(std::FILE* file) {
    const long start = std::ftell(file);
    uint8_t header[kFileHeader + 124] = {};
    // Only the file header and the size field are read at first, because the size tells how much
    // more there is. The known sizes go up to 124, which is what the buffer holds.
    TRY(read_exact(file, header, kFileHeader + 4));
    if (header[0] != 'B' || header[1] != 'M') return bmp_failure("not a BMP file");
    const uint32_t size = le32(header + kFileHeader);
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 && size != 124)
        return bmp_failure("unknown header size " + std::to_string(size));
    TRY(read_exact(file, header + kFileHeader + 4, size - 4));
    BmpLayout bmp;
    bmp.data_offset = le32(header + 10);
    const uint8_t* info = header + kFileHeader;
    TRY(read_info(file, info, size, bmp));
    const bool rle = bmp.compression == kRle8 || bmp.compression == kRle4;
    if (bmp.compression != kRgb && bmp.compression != kBitfields && bmp.compression != kAlphaBitfields && !rle)
        return bmp_failure("compression " + std::to_string(bmp.compression) + " is not supported");
    // Run-length coding fixes the depth, 8 or 4 bits, and is accepted only for bottom-up pictures,
    // the order in which RlePainter counts rows.
    if (rle && (bmp.bits != (bmp.compression == kRle8 ? 8 : 4) || bmp.top_down))
        return bmp_failure("invalid run-length coded layout");
    // The depth is settled before read_palette, which uses it as a shift count.
    if (bmp.bits != 1 && bmp.bits != 4 && bmp.bits != 8 && bmp.bits != 16 && bmp.bits != 24 && bmp.bits != 32)
        return bmp_failure(std::to_string(bmp.bits) + " bits a pixel are not supported");
    TRY(read_palette(file, size == 12 ? 0 : le32(info + 32), size == 12 ? 3 : 4, bmp));
    // The offset counts from where the BMP began, which need not be the start of the file.
    if (std::fseek(file, start + static_cast<long>(bmp.data_offset), SEEK_SET) != 0)
        return bmp_failure("the pixel data offset is invalid");
    return bmp;
}

// Extracts one channel and scales it to 0-255 with rounding; a channel without a mask gets
// `absent`. With mask 0x7C00 the shift is 10 and top is 31, so a field of 16 becomes (16 * 255 +
// 15) / 31 = 132, and 31 becomes 255.
uint8_t masked(uint32_t value, uint32_t mask, uint8_t absent) {
    if (mask == 0) return absent;
    const int shift = std::countr_zero(mask);
    const uint64_t top = mask >> shift;
    return static_cast<uint8_t>((((value & mask) >> shift) * 255 + top / 2) / top);
}

// Expands one stored row to RGBA. `in` must hold the whole row and `out` width * 4 bytes.
void decode_row(const uint8_t* in, uint8_t* out, const BmpLayout& bmp) {
    for (uint32_t x = 0; x < bmp.width; ++x, out += 4) {
        if (bmp.bits <= 8) {
            const size_t bit = static_cast<size_t>(x) * bmp.bits;
            // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12: byte
            // 1, shift 0, the low nibble; x = 2 has shift 4, the high one. An index beyond the
            // colour table is painted black.
            const uint32_t index = in[bit / 8] >> (8 - bmp.bits - bit % 8) & ((1u << bmp.bits) - 1);
            const auto c = index < bmp.palette.size() ? bmp.palette[index] : std::array<uint8_t, 3>{0, 0, 0};
            out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = 255;
        } else if (bmp.bits == 24) {
            const uint8_t* p = in + static_cast<size_t>(x) * 3;
            out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
        } else {
            const uint32_t v =
                bmp.bits == 16 ? le16(in + static_cast<size_t>(x) * 2) : le32(in + static_cast<size_t>(x) * 4);
            for (int c = 0; c < 3; ++c) out[c] = masked(v, bmp.masks[c], 0);
            out[3] = masked(v, bmp.masks[3], 255);
        }
    }
}

void put16(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(std::vector<uint8_t>& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// The bytes from the current position to the end of the file.
uint64_t bytes_left(std::FILE* file) {
    // Failure counts as nothing left, so callers then see a truncated file. The min keeps a
    // position past the end from wrapping the subtraction.
    struct stat st {};
    const long at = std::ftell(file);
    if (::fstat(fileno(file), &st) != 0 || at < 0) return 0;
    return static_cast<uint64_t>(st.st_size) - std::min<uint64_t>(at, st.st_size);
}

// Holds the cursor of the run-length decoder and writes pixels into the image. It keeps
// references, so the layout and image must outlive it, and the image must already have its full
// size.
class RlePainter {
public:
    RlePainter(const BmpLayout& bmp, RgbaImage& image) : bmp_(bmp), image_(image) {}

    // Paints palette entry `index` at the cursor and moves right; outside the picture
    // nothing is painted.
    void put(uint32_t index) {
        if (x_ < bmp_.width && y_ < bmp_.height) {
            const auto c = index < bmp_.palette.size() ? bmp_.palette[index] : std::array<uint8_t, 3>{0, 0, 0};
            uint8_t* p = &image_.pixels[((bmp_.height - 1 - y_) * bmp_.width + x_) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
        // The cursor moves on even outside the picture and does not wrap, so a run that is too
        // long is cut off at the right edge until next_line resets x.
        ++x_;
    }
    void next_line() { x_ = 0, ++y_; }
    void move(uint8_t dx, uint8_t dy) { x_ += dx, y_ += dy; }

private:
    const BmpLayout& bmp_;
    RgbaImage& image_;
    uint64_t x_ = 0, y_ = 0;  // rows count from the bottom
};

// Pairs of (count, value): a run of one value (two alternating nibbles for 4 bits), or
// after a zero count an escape: end of line, end of picture, a jump, or literal pixels.
// Pixels the coding jumps over stay transparent.
Result<void> decode_rle(std::FILE* file, const BmpLayout& bmp, RgbaImage& image) {
    // Reads the rest of the file at once and shrinks the buffer to what was really read, so the
    // bounds checks below use the true length.
    std::vector<uint8_t> data(bytes_left(file));
    if (!data.empty()) data.resize(std::fread(data.data(), 1, data.size(), file));
    const bool four = bmp.compression == kRle4;
    // Pixel i of a literal run: at 4 bits, even ones are the high nibble and odd ones the low
    // nibble of byte i / 2.
    const auto pixel = [four](const uint8_t* bytes, size_t i) -> uint32_t {
        return four ? (i % 2 ? bytes[i / 2] & 15 : bytes[i / 2] >> 4) : bytes[i];
    };
    RlePainter painter(bmp, image);
    size_t at = 0;
    while (at + 2 <= data.size()) {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (size_t i = 0; i < count; ++i) painter.put(four ? (i % 2 ? value & 15 : value >> 4) : value);
            continue;
        }
        // Only the end-of-picture escape succeeds; running out of data without it ends in the
        // error below.
        if (value == 1) return {};
        if (value == 0) {
            painter.next_line();
        } else if (value == 2) {
            if (at + 2 > data.size()) break;
            painter.move(data[at], data[at + 1]);
            at += 2;
        } else {
            // Values of 3 and up are the length of a literal run. At 4 bits, 5 pixels take 3 bytes
            // and the position moves by 4.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            if (at + bytes > data.size()) break;
            for (size_t i = 0; i < value; ++i) painter.put(pixel(&data[at], i));
            at += (bytes + 1) & ~size_t{1};  // literal runs end on a 16-bit boundary
        }
    }
    return bmp_failure("the pixel data is truncated");
}

// Uncompressed pixel data has a known size: a file too short for it is refused before
// a buffer for the picture is made.
Result<void> check_data_present(std::FILE* file, uint64_t row_bytes, uint32_t rows) {
    // The product is formed in 128 bits, so large header values cannot wrap it into a small size.
    if (static_cast<unsigned __int128>(row_bytes) * rows > bytes_left(file))
        return bmp_failure("the pixel data is truncated");
    return {};
}

}  // namespace

Result<Decoded> decode_bmp(std::FILE* file) {
    const BmpLayout bmp = TRY(read_layout(file));
    if (bmp.compression == kRle8 || bmp.compression == kRle4) {
        TRY(check_decode_size(bmp.width, bmp.height, 4, bytes_left(file)));
        Decoded out;
        // Run-length pictures start out all zero, which is what leaves skipped pixels transparent.
        out.image = RgbaImage{bmp.width, bmp.height, std::vector<uint8_t>(size_t{bmp.width} * bmp.height * 4, 0)};
        TRY(decode_rle(file, bmp, out.image));
        return out;
    }
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, rounded up to 3
    // words or 12 bytes.
    const uint64_t row_bytes = (static_cast<uint64_t>(bmp.width) * bmp.bits + 31) / 32 * 4;
    TRY(check_decode_size(bmp.width, bmp.height, 4, row_bytes));
    TRY(check_data_present(file, row_bytes, bmp.height));
    Decoded out;
    out.image = RgbaImage{bmp.width, bmp.height, std::vector<uint8_t>(static_cast<size_t>(bmp.width) * bmp.height * 4)};
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t i = 0; i < bmp.height; ++i) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size())
            return bmp_failure("the pixel data is truncated");
        // Bottom-up files store the last row first, so row i goes to height - 1 - i.
        const uint32_t y = bmp.top_down ? i : bmp.height - 1 - i;
        decode_row(row.data(), out.image.pixels.data() + static_cast<size_t>(y) * bmp.width * 4, bmp);
    }
    return out;
}

// 24-bit for grey and RGB; 32-bit with an alpha mask (V4 header) for RGBA.
Result<std::vector<uint8_t>> encode_bmp(PixelView view) {
    // Readers take the header's width and height as signed 32-bit numbers, where a negative height
    // would mean top-down rows.
    TRY(check_encode_size(view, INT32_MAX, "BMP"));
    const bool alpha = view.channels == 4;
    const uint32_t header = alpha ? 108 : 40;
    const uint64_t row_bytes = (static_cast<uint64_t>(view.width) * (alpha ? 32 : 24) + 31) / 32 * 4;
    const uint64_t total = kFileHeader + header + row_bytes * view.height;
    // The file size and data offset are 32-bit header fields, so a larger total could not be
    // written down.
    if (total > UINT32_MAX) return fail("BMP encoding error: the image is too large for a BMP file");
    std::vector<uint8_t> b = {'B', 'M'};
    b.reserve(total);
    put32(b, static_cast<uint32_t>(total)), put32(b, 0), put32(b, kFileHeader + header);
    // The positive height declares a bottom-up picture, which the row loop below has to match.
    put32(b, header), put32(b, view.width), put32(b, view.height), put16(b, 1), put16(b, alpha ? 32 : 24);
    put32(b, alpha ? kBitfields : kRgb), put32(b, static_cast<uint32_t>(row_bytes * view.height));
    put32(b, 2835), put32(b, 2835), put32(b, 0), put32(b, 0);  // 72 dpi, no colour table
    if (alpha) {
        // The alpha mask makes the fourth byte count as opacity. Read as little-endian words,
        // these masks agree with the blue, green, red, alpha byte order written below.
        for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(b, mask);
        put32(b, 0x73524742);        // 'sRGB'
        b.resize(b.size() + 48, 0);  // end points and gamma, unused for sRGB
    }
    for (uint32_t i = 0; i < view.height; ++i) {
        const uint8_t* p = view.data + static_cast<size_t>(view.height - 1 - i) * view.width * view.channels;
        const size_t row_start = b.size();
        for (uint32_t x = 0; x < view.width; ++x, p += view.channels) {
            // With fewer than three channels, the first one is repeated as red, green and blue.
            const uint8_t r = p[0], g = view.channels >= 3 ? p[1] : p[0], bl = view.channels >= 3 ? p[2] : p[0];
            b.insert(b.end(), {bl, g, r});
            if (alpha) b.push_back(p[3]);
        }
        // Fills the row up to its 4-byte boundary with zeros: 9 bytes of a 3-pixel RGB row become
        // 12.
        b.resize(row_start + row_bytes, 0);
    }
    return b;
}

}  // namespace cedar::image_io
