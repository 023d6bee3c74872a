/*
 * Checks how a drop shadow and a background change the size and pixels of a picture, and tests the
 * box blur and the canvas size limit on their own. The shadow and background tests build a small
 * picture, set the fields they care about and read single pixels of the result at positions worked
 * out by hand. A canvas that is too large must come back as an error whose text gives the
 * requested size. The tests share no state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/tools/box_blur.h"
#include "engine/tools/canvas_limit.h"
#include "engine/tools/operations.h"
#include "engine/tools/tests/pixels.h"

namespace cedar {
namespace {

using testing::kRed;
using testing::set_pixel;

// The canvas grows by blur plus margin on both sides, 28 each here, and once by the offset of 8:
// 10 + 2 x 28 + 8 = 74 and 6 + 2 x 28 + 8 = 70.
TEST(Shadow, DefaultsGrowTheCanvasBy64) {
    const RgbaImage out = apply_shadow(filled_image(10, 6, kRed), Shadow{}).value();
    EXPECT_EQ(out.width, 74u);
    EXPECT_EQ(out.height, 70u);
    EXPECT_EQ(pixel_at(out, 28, 28), kRed);  // the picture at (28, 28)
    EXPECT_EQ(pixel_at(out, 0, 0), kTransparent);
    // The shadow sits at (36, 36): below and right of the picture it is visible.
    EXPECT_GT(pixel_at(out, 40, 36 + 6).a, 0);
}

// The canvas grows by the magnitude of the offset. With a negative x it is the picture, not the
// shadow, that moves right by 8, while y keeps its default of 8 downwards.
TEST(Shadow, ANegativeOffsetSwapsPictureAndShadow) {
    Shadow shadow;
    shadow.offsetX = -8;
    shadow.blur = 0;
    shadow.opacity = 1.0f;
    const RgbaImage out = apply_shadow(filled_image(10, 6, kRed), shadow).value();
    EXPECT_EQ(out.width, 10u + 2 * 16 + 8);  // the same width as for +8
    // e = blur + margin = 16: the picture at (24, 16), the shadow at (16, 24).
    EXPECT_EQ(pixel_at(out, 24, 16), kRed);
    EXPECT_EQ(pixel_at(out, 23, 16), kTransparent);
    EXPECT_EQ(pixel_at(out, 16, 24), kBlack);
    EXPECT_EQ(pixel_at(out, 15, 24), kTransparent);
}

TEST(Shadow, HardEdgedShadowIsTheShiftedAlpha) {
    Shadow shadow;
    shadow.blur = 0;
    shadow.margin = 0;
    shadow.offsetX = -2;
    shadow.offsetY = 1;
    const RgbaImage out = apply_shadow(filled_image(3, 3, kRed), shadow).value();
    ASSERT_EQ(out.width, 5u);
    ASSERT_EQ(out.height, 4u);
    // Picture at (2, 0), shadow at (0, 1).
    EXPECT_EQ(pixel_at(out, 2, 0), kRed);
    EXPECT_EQ(pixel_at(out, 0, 1), (Color{0, 0, 0, 128}));  // 0.5 x 255 = 127.5 rounds to 128
    // Row 3 lies below the picture's rows 0 to 2, so the shadow's last row shows unmixed.
    EXPECT_EQ(pixel_at(out, 1, 3), (Color{0, 0, 0, 128}));
    EXPECT_EQ(pixel_at(out, 0, 0), kTransparent);
    EXPECT_EQ(pixel_at(out, 4, 3), kTransparent);
}

// A 1x1 picture with an x offset of 1 gives a 2x1 canvas, so pixel (1, 0) shows the shadow alone.
TEST(Shadow, OpacityColourAlphaAndBackground) {
    Shadow shadow;
    shadow.blur = 0;
    shadow.margin = 0;
    shadow.offsetX = 1;
    shadow.offsetY = 0;
    shadow.opacity = 0.0f;
    EXPECT_EQ(pixel_at(apply_shadow(filled_image(1, 1, kRed), shadow).value(), 1, 0), kTransparent);
    shadow.opacity = 4.0f;  // acts as 1
    EXPECT_EQ(pixel_at(apply_shadow(filled_image(1, 1, kRed), shadow).value(), 1, 0), kBlack);
    // The opacity still acts as 1, so the colour's own alpha of 128 comes through unscaled.
    shadow.color = Color{0, 0, 255, 128};
    EXPECT_EQ(pixel_at(apply_shadow(filled_image(1, 1, kRed), shadow).value(), 1, 0), (Color{0, 0, 255, 128}));
    shadow.opacity = 0.5f;
    shadow.color = kBlack;
    shadow.background = kWhite;
    // Opacity 0.5 gives the black shadow alpha 128, which leaves 255 - 128 = 127 of the white, and
    // the result is opaque.
    EXPECT_EQ(pixel_at(apply_shadow(filled_image(1, 1, kRed), shadow).value(), 1, 0), (Color{127, 127, 127, 255}));
}

TEST(Shadow, BlurKeepsOnesInsideAWideOpaqueArea) {
    Shadow shadow;
    shadow.offsetX = 60;  // the shadow clear of the picture
    shadow.offsetY = 0;
    shadow.blur = 4;
    shadow.margin = 0;
    shadow.opacity = 1.0f;
    const RgbaImage out = apply_shadow(filled_image(40, 40, kRed), shadow).value();
    ASSERT_EQ(out.width, 40u + 8 + 60);
    // The shadow starts at (4 + 60, 4), so this is its middle, 20 pixels in and out of reach of
    // the edges. Rounding loss in the averages would show here as an alpha below 255.
    EXPECT_EQ(pixel_at(out, 64 + 20, 4 + 20), kBlack);
    EXPECT_GT(pixel_at(out, 64, 4).a, 0);
    EXPECT_LT(pixel_at(out, 64, 4).a, 255);
    EXPECT_EQ(pixel_at(out, 4, 4), kRed);
}

TEST(BoxBlur, MeansOverTheClippedWindow) {
    // One line of five values, radius 1: each round averages three neighbours clipped to
    // the line; a single round by hand, then three rounds against repeated passes.
    std::vector<float> plane{0, 0, 3, 0, 0};
    std::vector<float> scratch;
    std::vector<float> expected = plane;
    // The reference, one round at a time: 0 0 3 0 0 becomes 0 1 1 1 0, then 1/2 2/3 1 2/3 1/2.
    for (int round = 0; round < 3; ++round) {
        std::vector<float> next(5);
        for (int k = 0; k < 5; ++k) {
            float sum = 0;
            int count = 0;
            for (int i = k - 1; i <= k + 1; ++i) {
                if (i >= 0 && i < 5) {
                    sum += expected[i];
                    ++count;
                }
            }
            // At the two ends only two values are in reach, so the divisor is 2 there and not 3.
            next[k] = sum / static_cast<float>(count);
        }
        // A round must read the previous round's values throughout, so the new line replaces the
        // old one only when complete.
        expected = next;
    }
    box_blur_three_rounds(plane, scratch, 5, 1, 1);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(plane[k], expected[k], 1e-6f) << k;
    // The vertical pass treats columns exactly like the horizontal pass treats rows.
    std::vector<float> column{0, 0, 3, 0, 0};
    box_blur_three_rounds(column, scratch, 1, 5, 1);
    EXPECT_EQ(column, plane);
}

// 1 + 2 x (4000000000 + 4000000000) + 8 = 16000000009. Blur plus margin alone no longer fits in 32
// bits, so wrapped arithmetic would report a smaller canvas.
TEST(Shadow, RefusesACanvasBeyondTheCap) {
    Shadow shadow;
    shadow.margin = 4000000000u;
    shadow.blur = 4000000000u;
    const Result<RgbaImage> out = apply_shadow(filled_image(1, 1, kRed), shadow);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(),
              "shadow: a canvas of 16000000009 x 16000000009 pixels exceeds the limit of 268435456 pixels");
}

TEST(Background, DefaultsFlattenOntoWhite) {
    RgbaImage image = filled_image(2, 1, kTransparent);
    set_pixel(image, 1, 0, kRed);
    const RgbaImage out = apply_background(image, Background{}).value();
    EXPECT_EQ(out.width, 2u);
    EXPECT_EQ(pixel_at(out, 0, 0), kWhite);
    EXPECT_EQ(pixel_at(out, 1, 0), kRed);
}

TEST(Background, PaddingAndBorderCopyWithoutBlending) {
    Background background;
    background.flatten = std::nullopt;
    background.padding = 10;
    background.paddingColor = std::nullopt;
    const RgbaImage padded = apply_background(filled_image(2, 2, Color{1, 2, 3, 40}), background).value();
    EXPECT_EQ(padded.width, 22u);
    EXPECT_EQ(pixel_at(padded, 0, 0), kTransparent);
    EXPECT_EQ(pixel_at(padded, 10, 10), (Color{1, 2, 3, 40}));

    // Each side now has 2 pixels of border and 10 of padding: 2 + 2 x 12 = 26. The border covers 0
    // to 1, the padding 2 to 11, and the picture starts at 12.
    background.paddingColor = Color{9, 9, 9, 100};
    background.border = 2;
    background.borderColor = Color{200, 0, 0, 50};
    const RgbaImage framed = apply_background(filled_image(2, 2, kRed), background).value();
    EXPECT_EQ(framed.width, 26u);
    EXPECT_EQ(framed.height, 26u);
    EXPECT_EQ(pixel_at(framed, 1, 1), (Color{200, 0, 0, 50}));
    EXPECT_EQ(pixel_at(framed, 2, 2), (Color{9, 9, 9, 100}));
    EXPECT_EQ(pixel_at(framed, 12, 12), kRed);
}

TEST(Background, RefusesACanvasBeyondTheCap) {
    Background background;
    background.padding = 3000000000u;
    const Result<RgbaImage> out = apply_background(filled_image(1, 1, kRed), background);
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().message().starts_with("background: a canvas of 6000000001 x 6000000001 pixels"));
}

// 16384 x 16384 is exactly the limit of 268435456 and still passes; one more row does not.
TEST(CanvasLimit, ChecksSidesAndArea) {
    EXPECT_TRUE(checked_canvas_size(16384, 16384, "x").has_value());
    EXPECT_FALSE(checked_canvas_size(16384, 16385, "x").has_value());
    // With a height of 0 the area is 0, so it takes a check of the side itself to refuse 2^33. The
    // largest 32-bit side passes.
    EXPECT_FALSE(checked_canvas_size(uint64_t{1} << 33, 0, "x").has_value());
    EXPECT_TRUE(checked_canvas_size(4294967295u, 0, "x").has_value());
}

}  // namespace
}  // namespace cedar
