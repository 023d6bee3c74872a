#include <gtest/gtest.h>

#include "engine/tools/operations.h"
#include "engine/tools/tests/pixels.h"

namespace cedar {
namespace {

using testing::numbered_image;
using testing::set_pixel;

struct AdjustCase {
    const char* name;
    Adjust adjust;
    Color input;
    Color expected;
};

Adjust with(void (*change)(Adjust&)) {
    Adjust adjust;
    change(adjust);
    return adjust;
}

TEST(AdjustImage, ColourStepMatchesHandComputedValues) {
    const AdjustCase cases[] = {
        {"brightness 100", with([](Adjust& a) { a.brightness = 100; }), {0, 10, 250, 77}, {255, 255, 255, 77}},
        {"brightness 250", with([](Adjust& a) { a.brightness = 250; }), {0, 10, 250, 77}, {255, 255, 255, 77}},
        {"brightness -100", with([](Adjust& a) { a.brightness = -100; }), {0, 10, 250, 77}, {0, 0, 0, 77}},
        {"brightness 50", with([](Adjust& a) { a.brightness = 50; }), {0, 1, 200, 255}, {128, 129, 255, 255}},
        {"contrast 50", with([](Adjust& a) { a.contrast = 50; }), {200, 100, 50, 255}, {236, 86, 11, 255}},
        {"contrast -100", with([](Adjust& a) { a.contrast = -100; }), {200, 100, 50, 255}, {128, 128, 128, 255}},
        {"saturation -100", with([](Adjust& a) { a.saturation = -100; }), {200, 100, 50, 255}, {124, 124, 124, 255}},
        {"grayscale", with([](Adjust& a) { a.grayscale = true; }), {200, 100, 50, 0}, {124, 124, 124, 0}},
        {"grayscale and saturation",
         with([](Adjust& a) {
             a.grayscale = true;
             a.saturation = 100;
         }),
         {200, 100, 50, 255},
         {124, 124, 124, 255}},
        {"saturation 100", with([](Adjust& a) { a.saturation = 100; }), {200, 100, 50, 255}, {255, 76, 0, 255}},
    };
    for (const AdjustCase& c : cases) {
        const RgbaImage out = adjust_image(filled_image(1, 1, c.input), c.adjust);
        EXPECT_EQ(pixel_at(out, 0, 0), c.expected) << c.name;
    }
}

TEST(AdjustImage, DefaultsChangeNothing) {
    const RgbaImage image = numbered_image(7, 5);
    EXPECT_EQ(adjust_image(image, Adjust{}).pixels, image.pixels);
}

TEST(AdjustImage, SharpenUsesUnsharpenedNeighbours) {
    RgbaImage image = filled_image(3, 3, kBlack);
    set_pixel(image, 1, 1, kWhite);
    Adjust adjust;
    adjust.sharpen = 1000;  // behaves as 100
    const RgbaImage out = adjust_image(image, adjust);
    EXPECT_EQ(pixel_at(out, 1, 1), kWhite);
    EXPECT_EQ(pixel_at(out, 0, 0), kBlack);
    EXPECT_EQ(pixel_at(out, 1, 0), kBlack);

    // In a 2 x 1 image both pixels average the same two values; half strength moves each
    // half-way from that mean, and alpha stays.
    RgbaImage grey = filled_image(2, 1, Color{100, 100, 100, 255});
    set_pixel(grey, 1, 0, Color{200, 200, 200, 9});
    adjust.sharpen = 50;
    const RgbaImage sharpened = adjust_image(grey, adjust);
    EXPECT_EQ(pixel_at(sharpened, 0, 0), (Color{75, 75, 75, 255}));  // (100 - 150) * 0.5 + 100
    EXPECT_EQ(pixel_at(sharpened, 1, 0), (Color{225, 225, 225, 9}));
    EXPECT_EQ(adjust_image(filled_image(4, 4, Color{90, 80, 70, 255}), adjust).pixels,
              filled_image(4, 4, Color{90, 80, 70, 255}).pixels);
}

TEST(AdjustImage, AutoLevelsEdgeCases) {
    Adjust adjust;
    adjust.autoLevels = true;
    const RgbaImage clear = filled_image(3, 3, Color{128, 10, 200, 0});
    EXPECT_EQ(adjust_image(clear, adjust).pixels, clear.pixels);  // nothing counted
    EXPECT_EQ(pixel_at(adjust_image(filled_image(3, 3, Color{128, 128, 128, 255}), adjust), 0, 0), kBlack);
    EXPECT_EQ(pixel_at(adjust_image(filled_image(1, 1, Color{128, 9, 250, 255}), adjust), 0, 0), kBlack);
}

TEST(AdjustImage, AutoLevelsClipsHalfAPercentAtEachEnd) {
    // 1,000 counted pixels with red 0..199 five times each: lo = 5 and hi = 995, so low is
    // the sixth darkest value (1) and high the value the 995th pixel reaches (198).
    Adjust adjust;
    adjust.autoLevels = true;
    RgbaImage image = filled_image(1000, 2, Color{0, 0, 0, 0});
    for (uint32_t x = 0; x < 1000; ++x) set_pixel(image, x, 0, Color{uint8_t(x / 5), 50, 50, 255});
    set_pixel(image, 0, 1, Color{100, 50, 50, 0});  // transparent: mapped, not counted
    const RgbaImage out = adjust_image(image, adjust);
    EXPECT_EQ(pixel_at(out, 0, 0).r, 0);    // value 0
    EXPECT_EQ(pixel_at(out, 5, 0).r, 0);    // value 1 = low
    EXPECT_EQ(pixel_at(out, 10, 0).r, 1);   // value 2: 1 / 197 * 255 = 1.29
    EXPECT_EQ(pixel_at(out, 990, 0).r, 255);  // value 198 = high
    EXPECT_EQ(pixel_at(out, 0, 1).r, 128);  // (100 - 1) / 197 * 255 = 128.15
    EXPECT_EQ(pixel_at(out, 0, 1).a, 0);
    EXPECT_EQ(pixel_at(out, 0, 0).g, 0);    // a channel whose counted values are all 50
}

// Noise in every channel, alpha too, so that a changed sum order, rounding or edge rule
// anywhere changes the bytes.
RgbaImage noise_image(uint32_t width, uint32_t height) {
    RgbaImage image = filled_image(width, height, kBlack);
    uint32_t state = 1234567u;
    for (uint8_t& byte : image.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

// The colour step and the sharpening held to the bytes they give today, on pictures whose
// rows and columns are shorter and longer than any vector, one pixel thin included.
TEST(AdjustImage, KeepsItsExactBytes) {
    const Adjust chain{.brightness = 4, .contrast = 10, .saturation = 10, .sharpen = 50};
    const Adjust strong{.brightness = -60, .contrast = 80, .saturation = -40, .sharpen = 100};
    const Adjust gray{.brightness = 30, .contrast = -20, .sharpen = 7, .grayscale = true};
    const Adjust sharpen_only{.sharpen = 35};
    const Adjust colour_only{.brightness = 12, .contrast = 25, .saturation = 60};
    const struct {
        uint32_t width, height;
        Adjust adjust;
        uint64_t digest;
    } cases[] = {
        {67, 43, chain, 7914656272835031962ull},
        {67, 43, strong, 12194461623033311246ull},
        {67, 43, gray, 984492743647431545ull},
        {67, 43, sharpen_only, 9690307260547583049ull},
        {67, 43, colour_only, 8436978140929312690ull},
        {1, 9, chain, 8040351742389240503ull},
        {9, 1, strong, 3137093827784433252ull},
        {2, 2, sharpen_only, 10806234922033015973ull},
        {1, 1, chain, 3591872102278326225ull},
        {203, 5, chain, 1098164337709028347ull},
    };
    for (const auto& c : cases) {
        const RgbaImage out = adjust_image(noise_image(c.width, c.height), c.adjust);
        EXPECT_EQ(testing::pixel_digest(out), c.digest) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace cedar
