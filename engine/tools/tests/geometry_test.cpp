/*
 * Checks trim, crop and rotate by where known pixels end up. Most inputs come from numbered_image,
 * whose red and green hold a pixel's x and y, so comparing one output pixel with an input pixel
 * proves the position as well as the size. Trim is tested on flat and framed pictures, where the
 * border colour has to be found first.
 */
#include <gtest/gtest.h>

#include "engine/tools/operations.h"
#include "engine/tools/tests/pixels.h"

namespace cedar {
namespace {

using testing::fill_rect;
using testing::kRed;
using testing::numbered_image;
using testing::set_pixel;

TEST(Trim, ReturnsUniformImagesUnchanged) {
    // At tolerance 255 no channel difference is large enough to count as content, so even the
    // numbered picture is all border. An all-border picture comes back whole, not empty.
    for (uint8_t tolerance : {uint8_t{12}, uint8_t{255}}) {
        const RgbaImage image = tolerance == 255 ? numbered_image(5, 4) : filled_image(5, 4, kRed);
        const RgbaImage out = apply_trim(image, Trim{tolerance});
        EXPECT_EQ(out.width, 5u);
        EXPECT_EQ(out.pixels, image.pixels);
    }
}

TEST(Trim, CutsAOnePixelFrame) {
    RgbaImage image = filled_image(10, 10, kWhite);
    // The end coordinates are exclusive, so 1 to 9 paints 8 x 8 pixels and leaves a frame one
    // pixel wide.
    fill_rect(image, 1, 1, 9, 9, kRed);
    const RgbaImage out = apply_trim(image, Trim{});
    EXPECT_EQ(out.width, 8u);
    EXPECT_EQ(out.height, 8u);
    EXPECT_EQ(out.pixels, filled_image(8, 8, kRed).pixels);
}

TEST(Trim, ChoosesTheBorderByCornerVotes) {
    // Top half white, bottom half black: every corner counts 2, the bottom-right wins, so
    // the black rows are the border and the white ones the content.
    RgbaImage halves = filled_image(4, 6, kWhite);
    fill_rect(halves, 0, 3, 4, 6, kBlack);
    const RgbaImage out = apply_trim(halves, Trim{});
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_EQ(pixel_at(out, 0, 0), kWhite);

    // Three white corners and a black one: white is the border, the black corner is content.
    RgbaImage corner = filled_image(6, 6, kWhite);
    set_pixel(corner, 5, 5, kBlack);
    set_pixel(corner, 2, 2, kRed);
    // The box around the content runs from the red pixel at (2, 2) to the black one at (5, 5), so
    // it is 4 x 4 with those two at opposite corners.
    const RgbaImage cut = apply_trim(corner, Trim{});
    EXPECT_EQ(cut.width, 4u);
    EXPECT_EQ(cut.height, 4u);
    EXPECT_EQ(pixel_at(cut, 0, 0), kRed);
    EXPECT_EQ(pixel_at(cut, 3, 3), kBlack);
}

// The last four fields give the window's top-left corner in the input and its size.
struct CropCase {
    uint32_t width, height;
    float ratio_w, ratio_h;
    Anchor anchor;
    uint32_t x, y, out_width, out_height;
};

// For 16:9 in 100 x 100 the height is 100 * 9 / 16 = 56.25, so 56; the 44 rows left over put the
// window at 22 when centred and at 44 at the bottom. A ratio with a zero or negative side leaves
// the picture whole.
TEST(Crop, PlacesTheWindowByRatioAndAnchor) {
    const CropCase cases[] = {
        {1000, 500, 1, 1, Anchor::center, 250, 0, 500, 500},
        {1001, 500, 1, 1, Anchor::center, 251, 0, 500, 500},  // 250.5 rounds away from zero
        {100, 100, 16, 9, Anchor::center, 0, 22, 100, 56},
        {100, 100, 16, 9, Anchor::bottom, 0, 44, 100, 56},
        {200, 100, 1, 1, Anchor::bottomRight, 100, 0, 100, 100},
        {10, 10, 1000000, 1, Anchor::center, 0, 5, 10, 1},  // never below one pixel
        {10, 10, 1, 1000000, Anchor::topLeft, 0, 0, 1, 10},
        {7, 5, 0, 1, Anchor::center, 0, 0, 7, 5},
        {7, 5, 1, -2, Anchor::center, 0, 0, 7, 5},
    };
    for (const CropCase& c : cases) {
        const RgbaImage image = numbered_image(c.width, c.height);
        const RgbaImage out = apply_crop(image, Crop{c.ratio_w, c.ratio_h, c.anchor});
        EXPECT_EQ(out.width, c.out_width) << c.width << "x" << c.height << " " << c.ratio_w << ":" << c.ratio_h;
        EXPECT_EQ(out.height, c.out_height) << c.width << "x" << c.height;
        EXPECT_EQ(pixel_at(out, 0, 0), pixel_at(image, c.x, c.y)) << c.width << "x" << c.height;
    }
}

TEST(Rotate, TurnsThenFlips) {
    const RgbaImage image = numbered_image(4, 2);
    // 450 is a full turn plus 90, so it acts as 90.
    const RgbaImage quarter = apply_rotate(image, Rotate{450, false, false});
    ASSERT_EQ(quarter.width, 2u);
    ASSERT_EQ(quarter.height, 4u);
    EXPECT_EQ(pixel_at(quarter, 1, 0), pixel_at(image, 0, 0));  // top-left lands top-right
    EXPECT_EQ(pixel_at(quarter, 0, 3), pixel_at(image, 3, 1));

    // The quarter turn sends (x, y) to (1 - y, x), and the flip after it gives (y, x). Flipping
    // first would give (1 - y, 3 - x), so this pins the order.
    const RgbaImage transposed = apply_rotate(image, Rotate{90, true, false});
    const RgbaImage half = apply_rotate(image, Rotate{180, false, false});
    const RgbaImage three = apply_rotate(image, Rotate{270, false, false});
    const RgbaImage flipped = apply_rotate(image, Rotate{0, true, true});
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel_at(transposed, y, x), pixel_at(image, x, y));
            EXPECT_EQ(pixel_at(half, 3 - x, 1 - y), pixel_at(image, x, y));
            EXPECT_EQ(pixel_at(three, y, 3 - x), pixel_at(image, x, y));
            EXPECT_EQ(pixel_at(flipped, 3 - x, 1 - y), pixel_at(image, x, y));
        }
    }
    // 45 is not a quarter turn and is ignored rather than refused.
    for (uint32_t degrees : {0u, 45u, 360u}) {
        EXPECT_EQ(apply_rotate(image, Rotate{degrees, false, false}).pixels, image.pixels);
    }
}

}  // namespace
}  // namespace cedar
