// Our BMP reader on hand-made files of every supported layout, against ImageMagick.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <tuple>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;

// Builds small BMP files byte by byte from layout descriptions or run-length data, loads them with
// load_image and compares the RGBA pixels with an expected result. make_bmp and scaled_fields both
// draw their pixel values from sample, so file and expectation stay in step. The expected pixels
// come from ImageMagick, except for 16-bit layouts, where they are computed here, and for the
// run-length jump, where they are written out by hand.
struct BmpLayout {
    const char* name;
    uint32_t header;  // 12 (core), 40, 56 or 124
    int bits;
    uint32_t compression = 0;
    std::vector<uint32_t> masks = {};
    bool top_down = false;
};

// Five pixels leave padding at the end of a row in every layout but the 32-bit one, and make a
// 4-bit row end in the middle of a byte.
constexpr uint32_t kW = 5, kH = 3;

// Sample values that exercise every bit of the pixel.
uint32_t sample(const BmpLayout& b, uint32_t x, uint32_t y) {
    // Indexed pixels count up and wrap at the palette size, so 1-bit ones alternate 0, 1. Deeper
    // ones take the top bits of a scrambled product; n + 1 keeps the first pixel from being zero,
    // and at 16 bits it is 0x9E37.
    const uint32_t n = y * kW + x;
    if (b.bits <= 8) return n % (1u << b.bits);
    const uint32_t v = 0x9E3779B9u * (n + 1);
    return b.bits == 16 ? v >> 16 : b.bits == 24 ? v >> 8 : v;
}

Bytes make_bmp(const BmpLayout& b) {
    const bool core = b.header == 12;
    const uint32_t colors = b.bits <= 8 ? 1u << b.bits : 0;
    // Only the 40-byte header has its masks after it, where they push the pixels back: rgb565.bmp
    // has them at 14 + 40 + 12 = 66. In the longer headers the masks are part of the header's own
    // size.
    const uint32_t masks_after = b.header == 40 ? static_cast<uint32_t>(b.masks.size()) * 4 : 0;
    const uint32_t offset = 14 + b.header + masks_after + colors * (core ? 3 : 4);
    // Rows are padded to a multiple of four bytes: five 24-bit pixels are 120 bits, which gives 16
    // bytes, one of them padding.
    const uint32_t row = (kW * b.bits + 31) / 32 * 4;
    Bytes f = {'B', 'M'};
    testing::put_u32_le(f, offset + row * kH);
    testing::put_u32_le(f, 0);
    testing::put_u32_le(f, offset);
    testing::put_u32_le(f, b.header);
    if (core) {
        testing::put_u16_le(f, kW), testing::put_u16_le(f, kH), testing::put_u16_le(f, 1),
            testing::put_u16_le(f, b.bits);
    } else {
        testing::put_u32_le(f, kW);
        // A negative height marks rows stored from the top, so 3 is written as 0xFFFFFFFD.
        testing::put_u32_le(f, b.top_down ? static_cast<uint32_t>(-static_cast<int32_t>(kH)) : kH);
        testing::put_u16_le(f, 1), testing::put_u16_le(f, b.bits);
        testing::put_u32_le(f, b.compression), testing::put_u32_le(f, row * kH);
        // The last two zeros are the colour counts; zero colours used means a full palette of
        // 2^bits entries, which is what the loop below writes.
        for (int i = 0; i < 4; ++i) testing::put_u32_le(f, i < 2 ? 2835 : 0);
        for (uint32_t m : b.masks) testing::put_u32_le(f, m);
        // Fills the rest of a 124-byte header with zeros, since only 56 of its bytes are written
        // above. For the 40- and 56-byte headers the size is already right.
        f.resize(14 + b.header + masks_after, 0);
    }
    for (uint32_t i = 0; i < colors; ++i) {
        f.insert(f.end(), {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 90 + 3)});
        if (!core) f.push_back(0);
    }
    for (uint32_t r = 0; r < kH; ++r) {
        const uint32_t y = b.top_down ? r : kH - 1 - r;
        Bytes line(row, 0);
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t v = sample(b, x, y);
            // Pixels narrower than a byte are packed from the high bits down: at 4 bits, x = 0 is
            // shifted by 4 and x = 1 by 0. Wider ones are written low byte first.
            if (b.bits < 8)
                line[x * b.bits / 8] |= v << (8 - b.bits - x * b.bits % 8);
            else
                for (int k = 0; k < b.bits / 8; ++k) line[x * b.bits / 8 + k] = v >> (8 * k) & 0xFF;
        }
        f.insert(f.end(), line.begin(), line.end());
    }
    return f;
}

// Fields narrower than 8 bits are scaled to 0..255 with rounding (31 -> 255, 7 -> 58).
// ImageMagick replicates or shifts bits instead (4-bit 15 -> 240), so it is no peer here.
Bytes scaled_fields(const BmpLayout& b) {
    const std::vector<uint32_t> masks = b.masks.empty() ? std::vector<uint32_t>{0x7C00, 0x03E0, 0x001F} : b.masks;
    Bytes out;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t v = sample(b, x, y);
            for (size_t c = 0; c < 4; ++c) {
                if (c >= masks.size()) {
                    out.push_back(255);
                    continue;
                }
                // For 0x9E37 in 5-6-5, green's mask 0x07E0 gives shift 5 and top 63; the field is
                // 49, which scales to 198.
                const uint32_t shift = std::countr_zero(masks[c]), top = masks[c] >> shift;
                out.push_back(static_cast<uint8_t>(std::lround(((v & masks[c]) >> shift) * 255.0 / top)));
            }
        }
    }
    return out;
}

TEST(Bmp, EveryLayoutReadsAsImageMagickReadsIt) {
    testing::TempDir dir;
    const BmpLayout layouts[] = {
        {"mono.bmp", 40, 1},
        {"nibble.bmp", 40, 4},
        {"palette.bmp", 40, 8, 0, {}, true},
        {"core-palette.bmp", 12, 8},
        {"core-rgb.bmp", 12, 24},
        {"rgb555.bmp", 40, 16},
        {"rgb565.bmp", 40, 16, 3, {0xF800, 0x07E0, 0x001F}},
        {"rgb24.bmp", 40, 24, 0, {}, true},
        {"bgra-v5.bmp", 124, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"argb4444-v3.bmp", 56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    };
    for (const auto& layout : layouts) {
        const auto path = dir / layout.name;
        testing::write_bytes(path, make_bmp(layout));
        auto loaded = load_image(path, true);
        ASSERT_TRUE(loaded) << layout.name << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->width, kW);
        const bool narrow_fields = layout.bits == 16;
        EXPECT_EQ(loaded->pixels, narrow_fields ? scaled_fields(layout) : testing::magick_rgba(path)) << layout.name;
    }
}

// Run-length coded 8- and 4-bit files (runs, literal pixels, ends of line, the end),
// read as ImageMagick reads them.
TEST(Bmp, RunLengthCodedFilesReadAsImageMagickReadsThem) {
    testing::TempDir dir;
    // Bottom row first: two pixels of 1, then the literals 4, 5, 6 and a padding byte, because
    // literals fill an even number of bytes. The five literals of the top row need one too.
    const Bytes rle8 = {2, 1, 0, 3, 4, 5, 6, 0, 0, 0, 5, 9, 0, 0, 0, 5, 7, 8, 9, 10, 11, 0, 0, 1};
    // A 4-bit run alternates its two nibbles, so 5, 0x12 gives 1, 2, 1, 2, 1. The four literals 3,
    // 4, 5, 6 fill two bytes and need no padding.
    const Bytes rle4 = {5, 0x12, 0, 0, 0, 4, 0x34, 0x56, 1, 0x70, 0, 0, 5, 0x89, 0, 1};
    for (const auto& [name, bits, data] : {std::tuple{"rle8.bmp", 8, rle8}, std::tuple{"rle4.bmp", 4, rle4}}) {
        testing::write_bytes(dir / name, testing::rle_bmp(kW, kH, bits, data));
        auto loaded = load_image(dir / name, false);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, testing::magick_rgba(dir / name)) << name;
    }
}

// Pixels that a jump passes over are not coded: they stay transparent.
TEST(Bmp, PixelsARunLengthJumpSkipsAreTransparent) {
    testing::TempDir dir;
    // After two pixels on the bottom row, 0, 2, 2, 1 moves two right and one row up, to x = 4 of
    // the middle row. The single pixel of index 3 lands there, at 1 * 5 + 4 = 9 counted from the
    // top.
    testing::write_bytes(dir / "jump.bmp", testing::rle_bmp(kW, kH, 8, {2, 1, 0, 2, 2, 1, 1, 3, 0, 1}));
    auto loaded = load_image(dir / "jump.bmp", false);
    ASSERT_TRUE(loaded);
    Bytes alpha;
    for (size_t i = 3; i < loaded->pixels.size(); i += 4) alpha.push_back(loaded->pixels[i] ? 1 : 0);
    EXPECT_EQ(alpha, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}));  // rows from the top
    EXPECT_EQ(loaded->pixels[9 * 4 + 0], 3 * 13);
}

TEST(Bmp, OurRgbaFileKeepsItsAlpha) {
    testing::TempDir dir;
    const auto image = testing::pattern_rgba(kW, kH);
    auto bytes = encode_image(drop_alpha(image), ImageFormat::Bmp);
    ASSERT_TRUE(bytes);
    testing::write_bytes(dir / "a.bmp", *bytes);
    EXPECT_EQ(testing::magick_rgba(dir / "a.bmp"), load_image(dir / "a.bmp", false)->pixels);
}

}  // namespace
}  // namespace cedar
