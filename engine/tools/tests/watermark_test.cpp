/*
 * Checks where a watermark lands on a picture, how text is rendered into a mark, and how
 * apply_watermark chooses between a picture file and text. Placement is measured by drawing a mark
 * on an opaque black image and taking the box of the pixels that changed. The two fixtures hold a
 * fresh ToolsContext per test, which carries the loaded font and the decoded picture from one call
 * to the next, and several tests look at that kept state after a success or a failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tools/tests/pixels.h"
#include "engine/tools/watermark.h"
#include "engine/tools/watermark_font.h"
#include "engine/tools/write_output.h"
#include "platform/files.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::kRed;

// The default of -1 on all sides stands for no changed pixel at all.
struct Box {
    int64_t left = -1, top = -1, right = -1, bottom = -1;  // right and bottom exclusive
    bool operator==(const Box&) const = default;
};

// Lets a failed comparison print the coordinates of both boxes.
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// The box of pixels that differ from the untouched opaque black image.
Box changed_box(const RgbaImage& image) {
    Box box;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (pixel_at(image, x, y) == kBlack) continue;
            // The first changed pixel seeds the box; without this the minimum would keep the -1
            // that marks an empty box.
            if (box.left < 0) box = {x, y, x + 1, y + 1};
            box = {std::min<int64_t>(box.left, x), std::min<int64_t>(box.top, y), std::max<int64_t>(box.right, x + 1),
                   std::max<int64_t>(box.bottom, y + 1)};
        }
    }
    return box;
}

// Full opacity makes a red mark overwrite the black completely, so tests can compare with pure
// red.
Watermark entry_at(Anchor position, uint32_t margin = 24) {
    Watermark entry;
    entry.position = position;
    entry.margin = margin;
    entry.opacity = 1.0f;
    return entry;
}

// Bottom right: 1000 - 24 - 100 = 876 and 600 - 24 - 50 = 526. The centre ignores the margin:
// (1000 - 100) / 2 = 450.
TEST(PlaceWatermark, AnchorsPlaceTheMarkInsideTheMargins) {
    const RgbaImage image = filled_image(1000, 600, kBlack);
    const RgbaImage mark = filled_image(100, 50, kRed);
    const std::array<std::pair<Anchor, Box>, 3> cases{{{Anchor::bottomRight, {876, 526, 976, 576}},
                                                       {Anchor::center, {450, 275, 550, 325}},
                                                       {Anchor::topLeft, {24, 24, 124, 74}}}};
    for (const auto& [anchor, box] : cases) {
        EXPECT_EQ(changed_box(place_watermark(image, mark, entry_at(anchor))), box) << int(anchor);
    }
    // A mark larger than the image starts at the margin for these anchors, and the part beyond the
    // right and bottom edges is cut off.
    const RgbaImage large = filled_image(1100, 700, kRed);
    for (Anchor anchor : {Anchor::center, Anchor::bottomRight, Anchor::top, Anchor::left}) {
        EXPECT_EQ(changed_box(place_watermark(image, large, entry_at(anchor))), (Box{24, 24, 1000, 600})) << int(anchor);
    }
}

TEST(PlaceWatermark, TilesInABrickPattern) {
    const RgbaImage image = filled_image(300, 200, kBlack);
    Watermark entry = entry_at(Anchor::center);
    entry.tile = true;
    const RgbaImage out = place_watermark(image, filled_image(100, 50, kRed), entry);
    // Steps 124 and 74: rows at y = -37, 37, 111, 185; even rows from x = -62, odd rows from 0.
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 300; ++x) {
            // Adding 37 makes the first row start at 0 and keeps the division free of negative
            // values. For y = 40, 77 / 74 gives row 1 and 3 lines into it.
            const int64_t row = (int64_t{y} + 37) / 74, in_row = (int64_t{y} + 37) % 74;
            const int64_t shifted = int64_t{x} + (row % 2 == 0 ? 62 : 0);
            // A step is 100 pixels of mark and 24 of gap across, 50 and 24 down. In row 1, x = 99
            // is covered and x = 100 to 123 is not.
            const bool covered = in_row < 50 && shifted % 124 < 100;
            ASSERT_EQ(pixel_at(out, x, y) == kRed, covered) << x << "," << y;
        }
    }
}

TEST(PlaceWatermark, OpacityIsLimitedToZeroToOne) {
    const RgbaImage image = filled_image(20, 20, kBlack);
    const RgbaImage mark = filled_image(4, 4, kRed);
    Watermark entry = entry_at(Anchor::topLeft, 0);
    entry.opacity = 3.0f;
    EXPECT_EQ(pixel_at(place_watermark(image, mark, entry), 0, 0), kRed);
    entry.opacity = -1.0f;
    // A negative opacity acts as 0, so the image must come back byte for byte.
    EXPECT_EQ(place_watermark(image, mark, entry).pixels, image.pixels);
}

class TextWatermark : public ::testing::Test {
protected:
    ToolsContext context;
    // Goes through the fixture's context, so a second call in the same test can reuse the font
    // found by the first.
    const WatermarkFont& font() {
        auto loaded = load_watermark_font(context);
        EXPECT_TRUE(loaded) << loaded.error().to_string();
        return **loaded;
    }
    RgbaImage render(std::string_view text, uint32_t size, Color color = kWhite) {
        auto mark = render_text_watermark(font(), text, size, color);
        EXPECT_TRUE(mark) << mark.error().to_string();
        return mark.value_or(RgbaImage{});
    }
    static uint8_t max_alpha(const RgbaImage& mark) {
        uint8_t most = 0;
        // Alpha is the fourth byte of each RGBA pixel, hence the start at 3 and the step of 4.
        for (size_t i = 3; i < mark.pixels.size(); i += 4) most = std::max(most, mark.pixels[i]);
        return most;
    }
};

TEST_F(TextWatermark, FindsTheLinuxSystemFontOnceAndKeepsIt) {
    const WatermarkFont* first = &font();
    EXPECT_EQ(&font(), first);
}

// Three ways to be unusable: a missing file, a folder, and a file that exists but is no font. A
// failed search leaves nothing in the context, so the next call searches again and succeeds with
// the default paths.
TEST_F(TextWatermark, NoUsableFontIsAnErrorAndTheSearchRunsAgain) {
    cedar::testing::TempDir dir;
    ASSERT_TRUE(write_file(dir / "broken.ttf", std::string_view("not a font")));
    const std::array<std::string_view, 2> none{"/no/such/font.ttf", "/tmp"};
    // The candidate list holds views, so this string has to stay alive until the search is done.
    const std::string broken = (dir / "broken.ttf").string();
    const std::array<std::string_view, 3> bad{none[0], none[1], broken};
    auto result = load_watermark_font(context, bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "No system font found for the text watermark (looked for Segoe UI, Arial and Helvetica)");
    EXPECT_FALSE(context.font);
    EXPECT_TRUE(load_watermark_font(context));
}

// On Linux a Windows path is an ordinary relative file name. A real font is placed under exactly
// that name in the working folder, and the loader must still not pick it up.
TEST_F(TextWatermark, WindowsPathsNeverNameAFileInTheWorkingFolder) {
    cedar::testing::TempDir dir;
    const std::string windows_path(kWatermarkFontPaths[0]);
    std::filesystem::copy_file(kWatermarkFontPaths[3], dir / windows_path);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::array<std::string_view, 1> candidates{kWatermarkFontPaths[0]};
    auto result = load_watermark_font(context, candidates);
    // The working folder belongs to the whole process, so it is restored before the check and
    // before the temporary folder is removed.
    std::filesystem::current_path(before);
    EXPECT_FALSE(result);
}

TEST_F(TextWatermark, SizesBelowFourRenderAtFour) {
    const RgbaImage four = render("Ab", 4);
    for (uint32_t size : {0u, 1u, 3u}) EXPECT_EQ(render("Ab", size).pixels, four.pixels) << size;
    EXPECT_GE(four.height, 4u);
    EXPECT_LE(four.height, 5u);
}

// Leading and trailing spaces must widen the mark and not be trimmed, and the pair AV must come
// out more than 5 pixels narrower than its letters rendered apart.
TEST_F(TextWatermark, SpacesAreLaidOutAndKerningPullsPairsTogether) {
    EXPECT_GT(render(" a ", 48).width, render("a", 48).width + 20);
    EXPECT_LT(render("AV", 200).width + 5, render("A", 200).width + render("V", 200).width);
}

// Full coverage reaches the colour's own alpha, 128 here, while the colour channels keep their
// values unscaled.
TEST_F(TextWatermark, ColourAlphaScalesTheCoverage) {
    const RgbaImage half = render("M", 64, Color{10, 20, 30, 128});
    EXPECT_EQ(max_alpha(half), 128);
    EXPECT_EQ(pixel_at(half, 0, 0).r, 10);
    EXPECT_EQ(max_alpha(render("M", 64, Color{10, 20, 30, 0})), 0);
    EXPECT_EQ(max_alpha(render("M", 64)), 255);
}

TEST_F(TextWatermark, RefusesAMarkBeyondThePixelCap) {
    auto mark = render_text_watermark(font(), "wide text", 4000000000u, kWhite);
    ASSERT_FALSE(mark);
    EXPECT_EQ(mark.error().message().rfind("watermark: a canvas of ", 0), 0u) << mark.error().message();
}

class ApplyWatermark : public ::testing::Test {
protected:
    cedar::testing::TempDir dir;
    ToolsContext context;
    RgbaImage image = filled_image(1000, 600, kBlack);

    std::string picture_file(const std::string& name, uint32_t width, uint32_t height) {
        OutputSpec png;
        EXPECT_TRUE(write_output(filled_image(width, height, kRed), png, dir / name));
        return (dir / name).string();
    }
    Box applied_box(const Watermark& entry) {
        auto out = apply_watermark(image, entry, context);
        EXPECT_TRUE(out) << out.error().to_string();
        // A failure yields the empty box, so the caller's comparison fails as well instead of
        // reading a missing image.
        return out ? changed_box(*out) : Box{};
    }
};

// The default scale gives 120 pixels, 20 percent of the shorter side of 600, and the height
// follows the picture's shape: 30 x 120 / 50 = 72. Scale 0 still draws a mark 1 pixel wide, with
// height 40 / 10 = 4.
TEST_F(ApplyWatermark, PictureWidthIsScalePercentOfTheShorterSide) {
    Watermark entry = entry_at(Anchor::topLeft, 0);
    entry.image = picture_file("logo.png", 50, 30);
    EXPECT_EQ(applied_box(entry), (Box{0, 0, 120, 72}));
    entry.image = picture_file("tall.png", 10, 40);
    EXPECT_EQ(applied_box(entry), (Box{0, 0, 120, 480}));
    entry.scale = 0.0f;
    EXPECT_EQ(applied_box(entry), (Box{0, 0, 1, 4}));
}

TEST_F(ApplyWatermark, PictureWinsOverTextAndBlankPictureFallsBackToText) {
    Watermark entry = entry_at(Anchor::topLeft, 0);
    entry.text = "Hello";
    entry.image = picture_file("logo.png", 50, 30);
    EXPECT_EQ(applied_box(entry), (Box{0, 0, 120, 72}));
    // A path of spaces counts as no picture, so the text is drawn.
    entry.image = "   ";
    Box text_box = applied_box(entry);
    EXPECT_GT(text_box.right, 0);
    EXPECT_NE(text_box, (Box{0, 0, 120, 72}));
}

// Missing text and blank text are treated alike: the call succeeds and returns the same pixels.
TEST_F(ApplyWatermark, NothingToDrawLeavesTheImage) {
    Watermark entry = entry_at(Anchor::center);
    for (std::optional<std::string> text : {std::optional<std::string>{}, std::optional<std::string>{" "}}) {
        entry.text = text;
        auto out = apply_watermark(image, entry, context);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixels, image.pixels);
    }
    EXPECT_FALSE(context.font) << "no font is looked for without text";
}

TEST_F(ApplyWatermark, PictureIsDecodedOncePerPathAndFailuresKeepTheCache) {
    Watermark entry = entry_at(Anchor::topLeft, 0);
    const std::string logo = picture_file("logo.png", 50, 30);
    entry.image = logo;
    ASSERT_TRUE(apply_watermark(image, entry, context));
    // With the file gone, the next call can succeed only from the decoded copy in the context.
    std::filesystem::remove(logo);
    EXPECT_EQ(applied_box(entry), (Box{0, 0, 120, 72})) << "served from the cache";

    // A path that cannot be opened is an error even though text is set, and the cache must still
    // hold the last good picture afterwards.
    for (std::string missing : {logo + ".png", (dir / "x.unknown").string()}) {
        entry.image = missing;
        entry.text = "fallback is not used";
        auto out = apply_watermark(image, entry, context);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), "open watermark " + missing);
        ASSERT_TRUE(context.watermark_cache);
        EXPECT_EQ(context.watermark_cache->path, logo);
    }
}

TEST_F(ApplyWatermark, APathHoldingANulIsRefusedNotCut) {
    Watermark entry = entry_at(Anchor::topLeft, 0);
    const std::string logo = picture_file("logo.png", 50, 30);
    // C file functions end a path at the first NUL and would open logo.png, which exists. The last
    // entry of the error chain is the underlying cause.
    entry.image = logo + std::string(1, '\0') + ".txt";
    auto out = apply_watermark(image, entry, context);
    ASSERT_FALSE(out) << "the picture before the NUL must not be read";
    EXPECT_EQ(out.error().chain().back(), "the path contains a NUL character");
}

TEST_F(ApplyWatermark, RefusesAPictureBeyondThePixelCap) {
    Watermark entry = entry_at(Anchor::topLeft, 0);
    entry.image = picture_file("logo.png", 5, 3);
    // A scale of 1e9 percent of 600 asks for a width of 6000000000 pixels, more than 32 bits can
    // hold.
    entry.scale = 1e9f;
    auto out = apply_watermark(image, entry, context);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message().rfind("watermark: a canvas of ", 0), 0u) << out.error().message();
}

}  // namespace
}  // namespace cedar
