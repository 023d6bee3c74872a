/*
 * Pins down the arithmetic that turns a picture into model inputs, using expected values worked
 * out by hand. The first tests fix the pure size functions, where rounding, zero sides and pixel
 * limits decide the result. The middle ones fix how a table coordinate and a patch index are
 * mapped. The last runs prepare_vision_input on a small picture and hands the result to
 * vision_rope and vision_pos_embeds, so it rests on the same rounding and patch order as the tests
 * before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/edit/sizing.h"
#include "engine/edit/vision_input.h"

namespace cedar {
namespace {

TEST(WorkingSize, Examples) {
    struct Case {
        uint32_t w, h;
        std::optional<uint32_t> max_size;
        Size expected;
    };
    // The longer side is scaled to max_size, then both are rounded down to a multiple of 16 but
    // not below 16: 600x900 at 512 gives 600 * 512 / 900 = 341.3, hence 336. Without max_size only
    // the rounding applies, whereas 0 counts as a real limit and leaves the smallest size.
    const Case cases[] = {
        {4000, 3000, 1024, {1024, 768}},
        {1000, 750, std::nullopt, {992, 736}},
        {600, 900, 512, {336, 512}},
        {1920, 1080, 1024, {1024, 576}},
        {100, 100, 1024, {1024, 1024}},
        {10, 5, std::nullopt, {16, 16}},
        {1000, 750, 0, {16, 16}},
        {0, 0, 64, {16, 64}},  // 0 x 64 / 0 is not a number: 0, then the smallest side
        {3000, 1, 2000, {2000, 16}},
    };
    for (const Case& c : cases) {
        auto size = working_size(c.w, c.h, c.max_size);
        ASSERT_TRUE(size) << c.w << "x" << c.h;
        EXPECT_EQ(*size, c.expected) << c.w << "x" << c.h;
    }
}

TEST(WorkingSize, RefusesSizesAboveThePixelCap) {
    // 4096 x 4096 is exactly 16777216 pixels, so the limit itself is still accepted.
    EXPECT_TRUE(working_size(4096, 4096, std::nullopt));
    auto too_big = working_size(100, 100, 4112);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message(), "working size 4112x4112 is above the limit of 16777216 pixels");
    // Rounded down to 4294967280, this side has a square that would wrap to 256 in 32 bits and
    // pass the limit.
    EXPECT_FALSE(working_size(1, 1, 4294967295u));
    EXPECT_FALSE(working_size(6000, 4000, std::nullopt));
}

TEST(VisionSize, CapAndBlocks) {
    struct Case {
        uint32_t w, h, cap;
        Size capped, blocks;
    };
    // Blocks are 32 pixels. Sides round to the nearest block unless the area leaves its bounds:
    // 384x160 has 61,440 pixels, so it is scaled by sqrt(65536 / 61440) and rounded up to 13 x 6
    // blocks. 6000x4000 is too large, so it is scaled down and rounded down to 156 x 104 blocks. A
    // cap of 0 means no cap.
    const Case cases[] = {
        {1000, 750, 384, {384, 288}, {384, 288}},
        {1920, 1080, 384, {384, 216}, {384, 224}},
        {768, 416, 384, {384, 208}, {384, 224}},  // 6.5 rounds away from zero
        {384, 160, 384, {384, 160}, {416, 192}},
        {200, 100, 384, {200, 100}, {384, 192}},
        {6000, 4000, 0, {6000, 4000}, {4992, 3328}},
        {5000, 1, 384, {384, 1}, {5024, 32}},  // raised to 65,536 pixels: 157 blocks wide
    };
    for (const Case& c : cases) {
        Size capped = capped_vision_size(c.w, c.h, c.cap);
        EXPECT_EQ(capped, c.capped) << c.w << "x" << c.h;
        EXPECT_EQ(vision_block_size(capped), c.blocks) << c.w << "x" << c.h;
    }
}

TEST(InterpIndices, AlignCorners) {
    auto four = interp_indices(4, 48);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].lower, 0u);
    EXPECT_EQ(four[0].upper, 1u);
    EXPECT_EQ(four[0].fraction, 0.0f);
    EXPECT_EQ(four[1].lower, 15u);
    EXPECT_EQ(four[1].upper, 16u);
    // The exact comparison requires the fraction to be computed in double and narrowed last.
    EXPECT_EQ(four[1].fraction, static_cast<float>(47.0 / 3 - 15));
    EXPECT_EQ(four[2].lower, 31u);
    EXPECT_NEAR(four[2].fraction, 0.3333f, 1e-4);
    EXPECT_EQ(four[3].lower, 47u);
    EXPECT_EQ(four[3].upper, 47u);
    EXPECT_EQ(four[3].fraction, 0.0f);
    auto two = interp_indices(2, 48);
    EXPECT_EQ(two[1].lower, 47u);
    // A single index has no span to divide by, so it must land on cell 0.
    auto one = interp_indices(1, 48);
    EXPECT_EQ(one[0].lower, 0u);
    EXPECT_EQ(one[0].fraction, 0.0f);
}

TEST(PatchOrder, BlocksThenInsideTheBlock) {
    // 8 patches wide: the eighth patch (index 7) is block (0, 1), bottom-right.
    PatchPosition p = patch_position(7, 8);
    EXPECT_EQ(p.row, 1u);
    EXPECT_EQ(p.col, 3u);
    PatchPosition q = patch_position(16, 8);  // first patch of block row 1
    EXPECT_EQ(q.row, 2u);
    EXPECT_EQ(q.col, 0u);
}

TEST(VisionInput, PatchRowsRopeAndPositions) {
    RgbImage image{64, 32, std::vector<uint8_t>(64 * 32 * 3)};
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
    // 64 x 32 is below the cap: resized to 384 x 192 (the pixel count raised above 65,536).
    auto input = prepare_vision_input(image, 384);
    ASSERT_TRUE(input) << input.error().to_string();
    EXPECT_EQ(input->grid_cols, 24u);
    EXPECT_EQ(input->grid_rows, 12u);
    // 1536 is 3 channels x 2 copies x 16 x 16 samples.
    ASSERT_EQ(input->pixel_values.size(), input->patches() * 1536);
    // Copy 1 repeats copy 0 within each channel.
    for (size_t k = 0; k < 256; ++k) ASSERT_EQ(input->pixel_values[k], input->pixel_values[256 + k]);
    EXPECT_EQ(unit_sample(0), -1.0f);
    EXPECT_EQ(unit_sample(255), 1.0f);

    std::vector<float> freq(16);
    for (size_t i = 0; i < 16; ++i) freq[i] = 0.5f / static_cast<float>(i + 1);
    RopeTables rope = vision_rope(*input, freq);
    ASSERT_EQ(rope.cos.size(), input->patches() * 64);
    // Patch 7 is at (1, 3): slots 0-15 use the row, 16-31 the column, and so on.
    EXPECT_EQ(rope.sin[7 * 64 + 2], static_cast<float>(std::sin(1.0 * double{freq[2]})));
    EXPECT_EQ(rope.sin[7 * 64 + 16 + 2], static_cast<float>(std::sin(3.0 * double{freq[2]})));
    EXPECT_EQ(rope.sin[7 * 64 + 32 + 2], rope.sin[7 * 64 + 2]);

    std::vector<float> grid(48 * 48 * 1024);
    // All 1024 channels of a cell hold the same number, so interpolation can be checked on
    // whichever channel is read.
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<float>(i / 1024);  // the cell number
    auto positions = vision_pos_embeds(*input, grid);
    ASSERT_EQ(positions.size(), input->patches() * 1024);
    EXPECT_EQ(positions[0], 0.0f);                   // patch (0, 0) is cell (0, 0)
    // Patch (1, 1) sits at grid row 47 / 11 and column 47 / 23; the cell number is linear.
    EXPECT_NEAR(positions[3 * 1024 + 5], 48.0 * 47 / 11 + 47.0 / 23, 1e-3);
}

}  // namespace
}  // namespace cedar
