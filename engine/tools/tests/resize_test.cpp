/*
 * Checks the size, the filter and the placement that apply_resize chooses for each mode. Small
 * helpers build the settings, with a 1200 x 1200 box and enlarging off unless a test says
 * otherwise. Sizes are checked by table; then whole pictures are compared with direct resize_image
 * calls, and single numbered pixels show where fill cuts and pad places. Oversized results must
 * come back as errors.
 */
#include <gtest/gtest.h>

#include "engine/image/image.h"
#include "engine/tools/operations.h"
#include "engine/tools/tests/pixels.h"

namespace cedar {
namespace {

using testing::numbered_image;

struct ResizeCase {
    const char* name;
    uint32_t width, height;
    Resize resize;
    uint32_t out_width, out_height;
    bool untouched;  // same pixels as the input, no resampling
};

// The defaults matter to the tables: a case that names only a mode is asking for 1200 x 1200
// without enlarging.
Resize mode(ResizeMode m, uint32_t width = 1200, uint32_t height = 1200, bool enlarge = false) {
    Resize resize;
    resize.mode = m;
    resize.width = width;
    resize.height = height;
    resize.allowEnlarge = enlarge;
    return resize;
}

Resize percent(float p) {
    Resize resize = mode(ResizeMode::percent);
    resize.percent = p;
    return resize;
}

Resize long_edge(uint32_t length) {
    Resize resize = mode(ResizeMode::longEdge);
    resize.longEdge = length;
    return resize;
}

// Fitting 1920 x 1080 into 1000 gives a height of 562.5, which rounds to 563. Filling from 1600 x
// 400 would need a scale of 3; held at 1, it leaves 400 rows and only the width is cut. A zero
// width or a percent of 0 or less returns the picture as it is, while 0.1 percent of 30 x 20
// rounds to nothing and is raised to one pixel a side.
TEST(Resize, SizesInSinglePrecision) {
    const ResizeCase cases[] = {
        {"fit 4000x3000", 4000, 3000, mode(ResizeMode::fit), 1200, 900, false},
        {"fit 1920x1080 into 1000", 1920, 1080, mode(ResizeMode::fit, 1000, 1000), 1000, 563, false},
        {"fit without enlarging", 600, 400, mode(ResizeMode::fit), 600, 400, true},
        {"fit enlarging", 600, 400, mode(ResizeMode::fit, 1200, 1200, true), 1200, 800, false},
        {"fit width 0", 600, 400, mode(ResizeMode::fit, 0, 1200), 600, 400, true},
        {"fill 4000x3000", 4000, 3000, mode(ResizeMode::fill), 1200, 1200, false},
        {"fill capped at 1", 1600, 400, mode(ResizeMode::fill), 1200, 400, false},
        {"long edge", 3000, 4000, long_edge(1600), 1200, 1600, false},
        {"percent 100", 30, 20, percent(100), 30, 20, true},
        {"percent 0", 30, 20, percent(0), 30, 20, true},
        {"percent negative", 30, 20, percent(-5), 30, 20, true},
        {"percent 50", 30, 20, percent(50), 15, 10, false},
        {"percent to one pixel", 30, 20, percent(0.1f), 1, 1, false},
    };
    for (const ResizeCase& c : cases) {
        const RgbaImage image = numbered_image(c.width, c.height);
        const Result<RgbaImage> out = apply_resize(image, c.resize);
        ASSERT_TRUE(out.has_value()) << c.name;
        EXPECT_EQ(out->width, c.out_width) << c.name;
        EXPECT_EQ(out->height, c.out_height) << c.name;
        if (c.untouched) {
            EXPECT_EQ(out->pixels, image.pixels) << c.name;
        }
    }
}

// Comparing all the bytes pins both the filter and the size: 60 x 40 is halved to 30 x 20 and
// enlarged by 1.5 to 90 x 60.
TEST(Resize, ChoosesLanczosToShrinkAndCatmullRomToEnlarge) {
    const RgbaImage image = numbered_image(60, 40);
    const RgbaImage shrunk = apply_resize(image, mode(ResizeMode::fit, 30, 30)).value();
    EXPECT_EQ(shrunk.pixels, resize_image(image, 30, 20, ResizeFilter::Lanczos3).value().pixels);
    const RgbaImage grown = apply_resize(image, mode(ResizeMode::fit, 90, 90, true)).value();
    EXPECT_EQ(grown.pixels, resize_image(image, 90, 60, ResizeFilter::CatmullRom).value().pixels);
}

TEST(Resize, FillCutsTheCentre) {
    // 1600 x 400 is not enlarged; the centre 1200 columns start at x = 200.
    const RgbaImage image = numbered_image(1600, 400);
    const RgbaImage out = apply_resize(image, mode(ResizeMode::fill)).value();
    EXPECT_EQ(pixel_at(out, 0, 0), pixel_at(image, 200, 0));
    // The last column kept is 200 + 1199 = 1399.
    EXPECT_EQ(pixel_at(out, 1199, 399), pixel_at(image, 1399, 399));
}

TEST(Resize, PadCentresWithoutBlending) {
    const RgbaImage image = numbered_image(600, 400);
    const RgbaImage out = apply_resize(image, mode(ResizeMode::pad)).value();
    ASSERT_EQ(out.width, 1200u);
    ASSERT_EQ(out.height, 1200u);
    // The 600 x 400 picture is not enlarged, so the margins are (1200 - 600) / 2 = 300 and (1200 -
    // 400) / 2 = 400; column 299 is the last one of padding.
    EXPECT_EQ(pixel_at(out, 300, 400), pixel_at(image, 0, 0));
    EXPECT_EQ(pixel_at(out, 899, 799), pixel_at(image, 599, 399));
    EXPECT_EQ(pixel_at(out, 299, 400), kTransparent);
    Resize red = mode(ResizeMode::pad);
    red.background = Color{255, 0, 0, 90};
    // The background keeps its alpha of 90, as it is written and not blended.
    EXPECT_EQ(pixel_at(apply_resize(image, red).value(), 0, 0), (Color{255, 0, 0, 90}));
}

TEST(Resize, RefusesSizesBeyondTheCap) {
    // The product of these sides is 1.6e19, far beyond 32 bits, so the pixel count needs 64 bits
    // to be compared with the limit.
    const Result<RgbaImage> pad = apply_resize(numbered_image(2, 2), mode(ResizeMode::pad, 4000000000u, 4000000000u));
    ASSERT_FALSE(pad.has_value());
    EXPECT_EQ(pad.error().message(),
              "resize: a canvas of 4000000000 x 4000000000 pixels exceeds the limit of 268435456 pixels");
    // The scaled side, about 2e28, does not fit in 32 bits. It is held at 4294967295, which the
    // message then shows, so it cannot wrap to a small size that would pass.
    Resize huge = percent(1e30f);
    huge.allowEnlarge = true;
    const Result<RgbaImage> grown = apply_resize(numbered_image(2, 2), huge);
    ASSERT_FALSE(grown.has_value());
    EXPECT_EQ(grown.error().message(),
              "resize: a canvas of 4294967295 x 4294967295 pixels exceeds the limit of 268435456 pixels");
}

}  // namespace
}  // namespace cedar
