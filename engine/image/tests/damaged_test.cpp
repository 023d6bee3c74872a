// Damaged, truncated and oversized files: refused with the decoder's error, never a crash.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;
using testing::TempDir;

// Takes valid 16 x 12 files from our own encoders, breaks them at known offsets or replaces their
// headers, and checks the exact error chain that load_image reports. The byte helpers return
// changed copies, which load_chain writes to a temporary folder and loads, so the tests share no
// state. Cut files and damaged fields must yield the decoder's own message, while headers claiming
// huge sizes must yield the memory limit message built by too_large. The offsets follow each
// format's header layout, so an encoder that arranges its header differently would need new ones.
Bytes fixture(ImageFormat format) { return *encode_image(testing::pattern_rgb(16, 12), format); }

// Returns bytes.size() when the pattern is absent. Callers use the result as a write position, so
// the pattern has to occur in the fixture.
size_t find(const Bytes& bytes, std::initializer_list<uint8_t> pattern) {
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) - bytes.begin();
}

// Takes the bytes by value, so one fixture can serve several cases. It never grows the buffer: at
// plus the length of the replacement must stay within it.
Bytes overwrite(Bytes bytes, size_t at, std::initializer_list<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + at);
    return bytes;
}

// A file that loads by mistake gives the chain "loaded", which matches no expected error, so the
// comparison fails with a readable difference.
std::vector<std::string> load_chain(const TempDir& dir, const char* name, const Bytes& bytes) {
    testing::write_bytes(dir / name, bytes);
    auto loaded = load_image(dir / name, true);
    return loaded ? std::vector<std::string>{"loaded"} : loaded.error().chain();
}

TEST(Damaged, TruncatedFilesOfEveryFormat) {
    TempDir dir;
    const struct {
        ImageFormat format;
        const char* name;
        std::string cause;
    } cases[] = {
        {ImageFormat::Png, "cut.png", "PNG decoding error: Read Error"},
        {ImageFormat::Jpeg, "cut.jpg", "JPEG decoding error: Premature end of JPEG file"},
        {ImageFormat::Gif, "cut.gif", "GIF decoding error: Failed to read from given file"},
        {ImageFormat::WebP, "cut.webp", "WebP decoding error: the data is truncated"},
        {ImageFormat::Tiff, "cut.tif", "TIFF decoding error: TIFFFetchDirectory: image: Can not read TIFF directory"},
        {ImageFormat::Bmp, "cut.bmp", "BMP decoding error: the pixel data is truncated"},
    };
    for (const auto& c : cases) {
        Bytes bytes = fixture(c.format);
        // Multiplies before dividing, so a file of 630 bytes keeps 567. The headers at the front
        // survive and the loss falls on whatever the encoder put last.
        bytes.resize(bytes.size() * 9 / 10);
        EXPECT_EQ(load_chain(dir, c.name, bytes), (std::vector<std::string>{"decode image", c.cause})) << c.name;
    }
}

TEST(Damaged, DamagedHeadersOfEveryFormat) {
    TempDir dir;
    const Bytes png = fixture(ImageFormat::Png), jpeg = fixture(ImageFormat::Jpeg), gif = fixture(ImageFormat::Gif);
    const Bytes webp = fixture(ImageFormat::WebP), tiff = fixture(ImageFormat::Tiff), bmp = fixture(ImageFormat::Bmp);
    // Each offset hits one field. PNG 29 is the IHDR checksum, after 8 signature bytes, 8 of
    // length and type and 13 of data. JPEG's precision byte follows the two marker bytes and two
    // length bytes. WebP 20 is the first payload byte after the 12-byte RIFF header and the 8-byte
    // chunk header. TIFF 4 holds the directory's offset, which becomes 2147483647, far past the
    // end. BMP 14 holds the size of the info header.
    const struct {
        const char* name;
        Bytes bytes;
        std::string cause;
    } cases[] = {
        {"crc.png", overwrite(png, 29, {0, 0, 0, 0}), "PNG decoding error: IHDR: CRC error"},
        {"precision.jpg", overwrite(jpeg, find(jpeg, {0xFF, 0xC0}) + 4, {0xFF}),
         "JPEG decoding error: Unsupported JPEG data precision 255"},
        {"signature.gif", overwrite(gif, 0, {'X', 'I', 'F'}), "GIF decoding error: Data is not in GIF format"},
        {"bitstream.webp", overwrite(webp, 20, {0x00}), "WebP decoding error: invalid bitstream"},
        {"directory.tif", overwrite(tiff, 4, {0xFF, 0xFF, 0xFF, 0x7F}),
         "TIFF decoding error: TIFFFetchDirectory: image: Can not read TIFF directory count"},
        {"header.bmp", overwrite(bmp, 14, {0xFF, 0xFF, 0xFF, 0xFF}),
         "BMP decoding error: unknown header size 4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_chain(dir, c.name, c.bytes), (std::vector<std::string>{"decode image", c.cause})) << c.name;
}

// The limit is 512 MiB. At four bytes a pixel, 16384 x 16384 already needs 1073741824 bytes, twice
// as much.
std::string too_large(uint64_t w, uint64_t h) {
    return "Memory limit exceeded: an image of " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels needs more than the 536870912 bytes allowed for decoding";
}

Bytes png_claiming(uint32_t width, uint32_t height) {
    Bytes ihdr;
    testing::put_u32_be(ihdr, width);
    testing::put_u32_be(ihdr, height);
    // Completes the 13 bytes of IHDR: 8 bits per sample, colour type 6 (RGBA), then the
    // compression, filter and interlace methods.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Bytes png = fixture(ImageFormat::Png);
    // Byte 16 follows the 8-byte signature and the chunk's length and type. The image data stays
    // that of the 16 x 12 picture, so only the claim changes.
    std::copy(ihdr.begin(), ihdr.end(), png.begin() + 16);
    Bytes crc;
    // A PNG chunk's checksum covers type and data, here 4 + 13 bytes from offset 12. Left stale,
    // it would make the decoder stop at a CRC error before it weighed the size.
    testing::put_u32_be(crc, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
    std::copy(crc.begin(), crc.end(), png.begin() + 29);
    return png;
}

// A little-endian RGB TIFF directory that claims the size and sample layout and holds no
// pixel data.
Bytes tiff_claiming(uint32_t width, uint32_t height, uint32_t bits = 8, uint32_t sample_format = 1) {
    // The last four header bytes point to offset 8, so the directory follows the header at once.
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Tag, field type (3 for 16-bit, 4 for 32-bit) and value. TIFF wants the tags in ascending
    // order, so a new entry has to go in its sorted place.
    const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, 1},
                                   {262, 3, 2},     {273, 4, 0},      {277, 3, 3},    {278, 4, 1},
                                   {279, 4, 0},     {339, 3, sample_format}};
    testing::put_u16_le(t, std::size(entries));
    for (const auto& e : entries) {
        testing::put_u16_le(t, e[0]);
        testing::put_u16_le(t, e[1]);
        testing::put_u32_le(t, 1);
        // A 16-bit value sits in the first two bytes of the four-byte field, so in little-endian
        // order the same write serves both field types.
        testing::put_u32_le(t, e[2]);
    }
    // A next-directory offset of zero ends the list.
    testing::put_u32_le(t, 0);
    return t;
}

// Each header claims a picture beyond the allowance: refused before any pixel buffer.
TEST(Damaged, HugeClaimedSizesAreRefusedFromTheHeader) {
    TempDir dir;
    const Bytes jpeg = fixture(ImageFormat::Jpeg), gif = fixture(ImageFormat::Gif), bmp = fixture(ImageFormat::Bmp);
    // Height and width start five bytes after the marker, as big-endian 16-bit numbers: 0xFDE8 is
    // 65000.
    const size_t sof = find(jpeg, {0xFF, 0xC0});
    // The frame's own size follows the separator and four zero position bytes. The huge GIF
    // changes both this and the screen size at offset 6, so the two agree.
    const size_t descriptor = find(gif, {0x2C, 0, 0, 0, 0});
    // A lossless WebP that ends after its header. Behind the signature byte 0x2F come width and
    // height less one in 14 bits each; all 28 bits set give 16383 + 1 = 16384 for both.
    const Bytes webp = {'R', 'I', 'F', 'F', 20, 0, 0,    0,    'W',  'E',  'B',  'P', 'V', 'P',
                        '8', 'L', 8,   0,   0,  0, 0x2F, 0xFF, 0xFF, 0xFF, 0x0F, 0,   0,   0};
    const struct {
        const char* name;
        Bytes bytes;
        std::string cause;
    } cases[] = {
        {"huge.png", png_claiming(100000, 100000), too_large(100000, 100000)},
        {"huge.jpg", overwrite(jpeg, sof + 5, {0xFD, 0xE8, 0xFD, 0xE8}), too_large(65000, 65000)},
        {"huge.gif", overwrite(overwrite(gif, 6, {0xFF, 0xFF, 0xFF, 0xFF}), descriptor + 5, {0xFF, 0xFF, 0xFF, 0xFF}),
         too_large(65535, 65535)},
        {"huge.webp", webp, too_large(16384, 16384)},
        {"huge.tif", tiff_claiming(100000, 100000), too_large(100000, 100000)},
        {"huge.bmp", overwrite(bmp, 18, {0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0}), too_large(100000, 100000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_chain(dir, c.name, c.bytes), (std::vector<std::string>{"decode image", c.cause})) << c.name;
}

// The pixels alone would fit; the row pointers or the decoder's own rows would not.
TEST(Damaged, NarrowAndFlatShapesCountTheDecodersOwnBuffers) {
    TempDir dir;
    // The tall count is 2^27, so at four bytes a pixel the picture takes exactly the 536870912
    // bytes allowed and anything extra exceeds them. The wide TIFF needs only 400000000 bytes as
    // RGBA, but a source row of three 64-bit samples per pixel takes 2400000000.
    const uint32_t tall = 134217728, wide = 100000000;
    const struct {
        const char* name;
        Bytes bytes;
        std::string cause;
    } cases[] = {
        {"narrow.png", png_claiming(1, tall), too_large(1, tall)},
        {"flat.png", png_claiming(tall, 1), too_large(tall, 1)},
        {"flat.tif", tiff_claiming(wide, 1, 64, 3), too_large(wide, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_chain(dir, c.name, c.bytes), (std::vector<std::string>{"decode image", c.cause})) << c.name;
}

}  // namespace
}  // namespace cedar
