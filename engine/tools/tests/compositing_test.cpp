/*
 * Checks the pixel arithmetic and the picture-on-picture steps against small results worked out by
 * hand. Canvases of a few pixels are built with filled_image and set_pixel, changed in place or
 * flattened into a new picture, then read back with pixel_at. The tests keep apart two roundings,
 * one to the nearest byte and one that truncates, and separate plain copying from blending.
 */
#include <gtest/gtest.h>

#include "engine/tools/compositing.h"
#include "engine/tools/tests/pixels.h"

namespace cedar {
namespace {

using testing::set_pixel;

struct BlendCase {
    Color destination;
    Color source;
    Color expected;
};

// Colours are not premultiplied. In the last row the alpha is 128 + 128 * 127/255 = 191.75, so
// 192; red keeps 63.75 of that, giving 85, and blue takes 128 of it, giving 170.
TEST(BlendPixel, MatchesHandComputedValues) {
    const BlendCase cases[] = {
        {{10, 20, 30, 0}, {200, 100, 50, 0}, {10, 20, 30, 0}},          // transparent source: no change
        {{10, 20, 30, 77}, {200, 100, 50, 255}, {200, 100, 50, 255}},   // opaque source: exactly the source
        {{0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},       // over nothing: the source
        {{0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},   // half white over black
        {{255, 0, 0, 128}, {0, 0, 255, 128}, {85, 0, 170, 192}},        // two halves
    };
    for (const BlendCase& c : cases) {
        uint8_t pixel[4] = {c.destination.r, c.destination.g, c.destination.b, c.destination.a};
        blend_pixel(pixel, c.source);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Color{pixel[0], pixel[1], pixel[2], pixel[3]}), c.expected) << c.source << " over " << c.destination;
    }
}

TEST(FlattenOnto, MakesEveryPixelOpaque) {
    RgbaImage image = filled_image(2, 1, kTransparent);
    set_pixel(image, 1, 0, Color{255, 255, 255, 128});
    const RgbaImage on_red = flatten_onto(image, Color{255, 0, 0, 255});
    EXPECT_EQ(pixel_at(on_red, 0, 0), (Color{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(on_red, 1, 0), (Color{255, 128, 128, 255}));
    // A flatten colour with alpha 0 still gives its R, G, B, made opaque.
    const RgbaImage on_clear = flatten_onto(image, Color{10, 20, 30, 0});
    EXPECT_EQ(pixel_at(on_clear, 0, 0), (Color{10, 20, 30, 255}));
    EXPECT_EQ(pixel_at(image, 0, 0), kTransparent);  // the input is untouched
}

TEST(PlaceImage, CopiesWithoutBlendingAndCutsAtTheEdges) {
    const RgbaImage patch = filled_image(3, 3, Color{1, 2, 3, 0});
    for (uint32_t x : {4u, 5u}) {  // at the width and one beyond: nothing
        RgbaImage canvas = filled_image(4, 4, kWhite);
        place_image(canvas, patch, x, 0);
        EXPECT_EQ(canvas.pixels, filled_image(4, 4, kWhite).pixels);
    }
    RgbaImage canvas = filled_image(4, 4, kWhite);
    // Of the 3 x 3 patch only its first row and first two columns fit, so just (2, 3) and (3, 3)
    // change.
    place_image(canvas, patch, 2, 3);
    EXPECT_EQ(pixel_at(canvas, 2, 3), (Color{1, 2, 3, 0}));  // transparent stays transparent
    EXPECT_EQ(pixel_at(canvas, 3, 3), (Color{1, 2, 3, 0}));
    EXPECT_EQ(pixel_at(canvas, 1, 3), kWhite);
    EXPECT_EQ(pixel_at(canvas, 3, 2), kWhite);
}

TEST(OverlayWithOpacity, LimitsOpacityAndClipsOnEverySide) {
    const RgbaImage mark = filled_image(2, 2, Color{255, 255, 255, 255});
    RgbaImage canvas = filled_image(3, 3, kBlack);
    // At (-1, -1) only the mark's bottom-right pixel reaches the canvas, landing on (0, 0).
    overlay_with_opacity(canvas, mark, -1, -1, 7.0f);  // above 1 acts as 1
    EXPECT_EQ(pixel_at(canvas, 0, 0), kWhite);
    EXPECT_EQ(pixel_at(canvas, 1, 0), kBlack);
    EXPECT_EQ(pixel_at(canvas, 0, 1), kBlack);
    RgbaImage untouched = filled_image(3, 3, kBlack);
    // An opacity below 0 acts as 0 and leaves the canvas as it was.
    overlay_with_opacity(untouched, mark, 0, 0, -2.0f);
    EXPECT_EQ(untouched.pixels, filled_image(3, 3, kBlack).pixels);
    overlay_with_opacity(canvas, mark, 2, 2, 0.5f);
    EXPECT_EQ(pixel_at(canvas, 2, 2), (Color{128, 128, 128, 255}));
}

// The exact alpha of the first pixel is 255, yet 254 is expected: a float result just under a
// whole number is cut, not rounded. Rounding here would change the bytes.
TEST(OverlayImage, TruncatesTheStandardBlend) {
    RgbaImage canvas = filled_image(2, 1, kWhite);
    RgbaImage image = filled_image(2, 1, Color{255, 0, 0, 128});
    set_pixel(image, 1, 0, Color{9, 8, 7, 255});
    overlay_image(canvas, image, 0, 0);
    EXPECT_EQ(pixel_at(canvas, 0, 0), (Color{255, 127, 127, 254}));
    EXPECT_EQ(pixel_at(canvas, 1, 0), (Color{9, 8, 7, 255}));
    RgbaImage clear = filled_image(1, 1, kTransparent);
    // Nothing over nothing has alpha 0, which cannot be divided by; the canvas pixel stays and the
    // source's 50, 60, 70 are not taken.
    overlay_image(clear, filled_image(1, 1, Color{50, 60, 70, 0}), 0, 0);
    EXPECT_EQ(pixel_at(clear, 0, 0), kTransparent);
}

TEST(SplitAlpha, GivesAPlaneOnlyWhenSomePixelIsNotOpaque) {
    RgbaImage image = filled_image(2, 2, Color{1, 2, 3, 255});
    SplitImage opaque = split_alpha(image);
    EXPECT_FALSE(opaque.alpha.has_value());
    EXPECT_EQ(opaque.rgb.pixels, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    // One pixel at 254 is enough to bring back the whole plane, one byte per pixel in row order.
    set_pixel(image, 1, 1, Color{4, 5, 6, 254});
    SplitImage translucent = split_alpha(image);
    ASSERT_TRUE(translucent.alpha.has_value());
    EXPECT_EQ(*translucent.alpha, (std::vector<uint8_t>{255, 255, 255, 254}));
}

}  // namespace
}  // namespace cedar
