/*
 * Runs whole pictures through trace_to_svg and judges the tracer by the document text alone. Small
 * pictures are painted from a colour and a condition on the coordinates, svg turns them into a
 * document, and attribute_values pulls out path data or fills in drawing order. Exact outlines are
 * expected only where smoothing is off; curves are checked by the letters used and by their
 * number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "engine/trace/tests/illustration.h"
#include "engine/trace/trace.h"

namespace cedar {
namespace {

// A failed trace is recorded with its error text and gives an empty string, so the calling test
// carries on. ASSERT_TRUE is no option here, as GoogleTest allows it only in functions returning
// void.
std::string svg(const RgbaImage& image, TraceMode mode, TraceDetail detail, bool smooth,
                std::optional<uint64_t> max_colors = {}) {
    auto text = trace_to_svg(image, {.mode = mode, .detail = detail, .smooth = smooth, .max_colors = max_colors});
    EXPECT_TRUE(text) << (text ? "" : text.error().to_string());
    return text ? *text : "";
}

std::vector<std::string> attribute_values(const std::string& document, const std::string& name) {
    std::vector<std::string> values;
    // The leading space ties the name to the start of an attribute, so "d" cannot match the end of
    // a longer name. The name goes into the pattern unescaped and must be a plain word.
    std::regex pattern(" " + name + "=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(document.begin(), document.end(), pattern); it != std::sregex_iterator(); ++it) {
        // Group 1 is the text between the quotes. It is copied into a string of its own, so
        // callers can pass a temporary document and loop over the result.
        values.push_back((*it)[1]);
    }
    return values;
}

// The picture is painted on first use and then shared by the tests, which get it as const and so
// cannot disturb one another.
const RgbaImage& illustration() {
    static const RgbaImage image = testing::flat_illustration(160, 120);
    return image;
}

TEST(Tracer, PosterIsTracedExactlyLikeColor) {
    for (bool smooth : {true, false}) {
        for (TraceDetail detail : {TraceDetail::low, TraceDetail::high}) {
            EXPECT_EQ(svg(illustration(), TraceMode::poster, detail, smooth),
                      svg(illustration(), TraceMode::color, detail, smooth));
        }
    }
}

TEST(Tracer, MaxColorsZeroAndOneAreNone) {
    std::string none = svg(illustration(), TraceMode::color, TraceDetail::medium, true);
    EXPECT_EQ(svg(illustration(), TraceMode::color, TraceDetail::medium, true, 0), none);
    EXPECT_EQ(svg(illustration(), TraceMode::color, TraceDetail::medium, true, 1), none);
    // Guards the comparisons above: with more than five filled shapes, the equal documents are not
    // merely equal because they are nearly empty.
    EXPECT_GT(attribute_values(none, "fill").size(), 5u);
}

TEST(Tracer, MaxColorsLimitsDistinctFills) {
    for (uint64_t n : {2u, 3u}) {
        std::vector<std::string> fills =
            attribute_values(svg(illustration(), TraceMode::color, TraceDetail::high, true, n), "fill");
        std::set<std::string> distinct(fills.begin(), fills.end());
        EXPECT_LE(distinct.size(), n);
        // Without a lower bound, a reduction that collapsed the picture into a single colour would
        // pass as well.
        EXPECT_GE(distinct.size(), 2u);
        // Runs of one colour in drawing order became one shape.
        for (size_t i = 1; i < fills.size(); ++i) EXPECT_NE(fills[i], fills[i - 1]);
    }
}

TEST(Tracer, SmoothChoosesCurvesOrLines) {
    for (TraceMode mode : {TraceMode::color, TraceMode::bw}) {
        for (const std::string& d : attribute_values(svg(illustration(), mode, TraceDetail::medium, false), "d")) {
            // regex_match has to cover the whole string, so a single curve letter anywhere makes
            // it fail.
            EXPECT_TRUE(std::regex_match(d, std::regex("[MmLlZ0-9.,-]+"))) << d;
        }
        std::string curved = svg(illustration(), mode, TraceDetail::medium, true);
        // The loop below would pass on a document without paths, so at least one curve is demanded
        // first.
        EXPECT_TRUE(curved.find('C') != std::string::npos || curved.find('c') != std::string::npos);
        for (const std::string& d : attribute_values(curved, "d")) {
            // L is missing from the set: with smoothing on, straight stretches are written as
            // cubics too.
            EXPECT_TRUE(std::regex_match(d, std::regex("[MmCcZ0-9.,-]+"))) << d;
        }
    }
}

TEST(Tracer, RectangleBecomesItsExactOutline) {
    // The half-open bounds select a block of 10 x 8 pixels with its corners on pixel edges. Its 80
    // pixels exceed the 64-pixel minimum of low detail, so it survives at both levels.
    RgbaImage image = testing::paint(20, 12, {{0, 0, 0, [](double x, double y) { return x >= 5 && x < 15 && y >= 2 && y < 10; }}});
    for (TraceDetail detail : {TraceDetail::low, TraceDetail::high}) {
        std::vector<std::string> d = attribute_values(svg(image, TraceMode::bw, detail, false), "d");
        EXPECT_EQ(d, std::vector<std::string>{"M5,2L15,2l0,8L5,10Z"});
    }
    // In colour the white background is drawn first, whole, and the rectangle over it.
    std::string colored = svg(image, TraceMode::color, TraceDetail::medium, false);
    // drawing_order sorts colour regions by the area inside their outline, 240 against 80 here,
    // which puts the background first. It has no second sub-path for the rectangle, because
    // whatever lies in its hole is painted over it.
    EXPECT_EQ(attribute_values(colored, "d"), (std::vector<std::string>{"M0,0L20,0l0,12L0,12Z", "M5,2L15,2l0,8L5,10Z"}));
    EXPECT_EQ(attribute_values(colored, "fill"), (std::vector<std::string>{"#FFFFFF", "#000000"}));
}

TEST(Tracer, BlackAndWhiteDrawsOnlyDarkShapesWithHoles) {
    std::string document = svg(testing::black_drawing(), TraceMode::bw, TraceDetail::medium, true);
    std::vector<std::string> fills = attribute_values(document, "fill");
    ASSERT_FALSE(fills.empty());
    for (const std::string& fill : fills) EXPECT_EQ(fill, "#000000");
    // The ring keeps its hole: a second sub-path inside the same shape.
    bool has_hole = false;
    // A move straight after a close marks a second sub-path. Both letters are tried because the
    // shorter form of the move is the one written.
    for (const std::string& d : attribute_values(document, "d")) has_hole |= d.find("Zm") != std::string::npos || d.find("ZM") != std::string::npos;
    EXPECT_TRUE(has_hole);
}

TEST(Tracer, DiagonalNeighboursStaySeparate) {
    // Two 2 x 2 blocks meeting only at a corner are two regions, each with its own square.
    RgbaImage image = testing::paint(4, 4, {{0, 0, 0, [](double x, double y) { return (x < 2) == (y < 2); }}});
    // Each block has 4 pixels, exactly the minimum at high detail, so a region of just that size
    // is still kept. Both outlines pass through (2,2) without being joined there.
    EXPECT_EQ(attribute_values(svg(image, TraceMode::bw, TraceDetail::high, false), "d"),
              (std::vector<std::string>{"M0,0L2,0L2,2L0,2Z", "M2,2L4,2L4,4L2,4Z"}));
}

TEST(Tracer, SmoothCircleNeedsFewCurves) {
    RgbaImage image = testing::paint(120, 120, {{0, 0, 0, [](double x, double y) { return std::hypot(x - 60, y - 60) <= 40; }}});
    std::vector<std::string> d = attribute_values(svg(image, TraceMode::bw, TraceDetail::medium, true), "d");
    // Has to be an ASSERT, since d[0] is read next.
    ASSERT_EQ(d.size(), 1u);
    // The path text repeats the letter for every command, so counting letters counts curves.
    size_t curves = std::count_if(d[0].begin(), d[0].end(), [](char c) { return c == 'c' || c == 'C'; });
    EXPECT_GE(curves, 8u);  // at most 45 degrees of turn each
    EXPECT_LE(curves, 20u);
}

TEST(Tracer, TinyAndThinPictures) {
    // Pixels that share an edge differ by one in this sum, so no two painted ones touch along an
    // edge: in a 1 x 7 picture rows 0, 3 and 6 are painted.
    auto stripes = [](double x, double y) { return (int(x) + int(y)) % 3 == 0; };
    for (auto [w, h] : {std::pair{1u, 1u}, {1u, 7u}, {7u, 1u}, {2u, 2u}, {3u, 40u}}) {
        // The mean of 200, 30 and 30 is about 86, below the threshold of 128, so these pixels are
        // foreground in black and white too.
        RgbaImage image = testing::paint(w, h, {{200, 30, 30, stripes}});
        for (TraceMode mode : {TraceMode::color, TraceMode::bw}) {
            for (bool smooth : {true, false}) {
                // Painted regions of one pixel are below the minimum area of 4, so what gets drawn
                // is left open. The test asks that tracing succeeds, which svg checks, and that
                // the document keeps the picture's size.
                std::string document = svg(image, mode, TraceDetail::high, smooth, 2);
                EXPECT_NE(document.find("width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\""),
                          std::string::npos);
            }
        }
    }
}

TEST(Tracer, TallRegionsStayWhole) {
    // Tall enough that the picture is segmented in several bands of rows: a region
    // spanning all of them still comes out as one shape.
    constexpr uint32_t kWidth = 256, kHeight = 1200;
    RgbaImage rectangle = testing::paint(kWidth, kHeight, {{0, 0, 0, [](double x, double y) {
                                                              return x >= 50 && x < 200 && y >= 100 && y < 1100;
                                                          }}});
    EXPECT_EQ(attribute_values(svg(rectangle, TraceMode::color, TraceDetail::high, false), "d"),
              (std::vector<std::string>{"M0,0L256,0l0,1200L0,1200Z", "M50,100l150,0l0,1000l-150,0Z"}));

    // A gentle gradient from top to bottom, 12 levels in all: one region.
    RgbaImage gradient = testing::paint(kWidth, kHeight, {});
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Integer division raises the grey by one every 100 rows, from 100 in rows 0 to 99 up to
        // 111 in rows 1100 to 1199. Touching rows differ by at most one level, yet the top and
        // bottom differ by 11 and must still share a region.
        auto value = static_cast<uint8_t>(100 + y / 100);
        // Three of the four bytes are written; alpha keeps the value that paint gave it.
        for (uint32_t x = 0; x < kWidth; ++x) std::fill_n(&gradient.pixels[(size_t{y} * kWidth + x) * 4], 3, value);
    }
    for (TraceDetail detail : {TraceDetail::low, TraceDetail::high}) {
        EXPECT_EQ(attribute_values(svg(gradient, TraceMode::color, detail, false), "d"),
                  std::vector<std::string>{"M0,0L256,0l0,1200L0,1200Z"});
    }
}

TEST(Tracer, IslandInAFilledGapStaysItsOwnShape) {
    // A black square with a one-pixel white ring inside it (44 pixels) around a black
    // 10 x 10 island: at low detail (64 pixels) the ring fills, at high it is a hole.
    RgbaImage image = testing::paint(40, 40, {{0, 0, 0, [](double x, double y) {
                                                  auto in = [&](double from, double to) { return x >= from && x < to && y >= from && y < to; };
                                                  // Takes the big square, cuts out 14 to 26 and puts
                                                  // 15 to 25 back, which leaves a ring of 144 - 100 =
                                                  // 44 white pixels.
                                                  return in(5, 35) && (!in(14, 26) || in(15, 25));
                                              }}});
    // The filled ring does not merge the two black regions: the island is still drawn, on top of
    // the square.
    EXPECT_EQ(attribute_values(svg(image, TraceMode::bw, TraceDetail::low, false), "d"),
              (std::vector<std::string>{"M5,5L35,5l0,30L5,35Z", "M15,15l10,0l0,10L15,25Z"}));
    // "m9,9" starts from the outline's first point (5,5), so the hole begins at (14,14). It runs
    // down first, against the direction of the outline.
    EXPECT_EQ(attribute_values(svg(image, TraceMode::bw, TraceDetail::high, false), "d"),
              (std::vector<std::string>{"M5,5L35,5l0,30L5,35Zm9,9l0,12l12,0l0-12Z", "M15,15l10,0l0,10L15,25Z"}));
}

TEST(Tracer, BlankPictures) {
    RgbaImage white = testing::paint(30, 20, {});
    // White has a mean of 255, which is not below the threshold, so black and white has no
    // foreground to draw. In colour the background is a region like any other.
    EXPECT_TRUE(attribute_values(svg(white, TraceMode::bw, TraceDetail::high, true), "d").empty());
    EXPECT_EQ(attribute_values(svg(white, TraceMode::color, TraceDetail::high, false), "d"),
              std::vector<std::string>{"M0,0L30,0l0,20L0,20Z"});
}

// The nearly white fill follows from the average: 1591 white and 9 black pixels give 253.57, which
// rounds to 254, or FE.
TEST(Tracer, SpecksBelowTheMinimumAreaVanish) {
    // A 3 x 3 dot survives at high detail (4 pixels) but not at medium (16).
    RgbaImage image = testing::paint(40, 40, {{0, 0, 0, [](double x, double y) { return x >= 10 && x < 13 && y >= 10 && y < 13; }}});
    EXPECT_EQ(attribute_values(svg(image, TraceMode::bw, TraceDetail::high, false), "d").size(), 1u);
    EXPECT_TRUE(attribute_values(svg(image, TraceMode::bw, TraceDetail::medium, false), "d").empty());
    // In colour the dot joins the white around it: one shape, nearly white.
    EXPECT_EQ(attribute_values(svg(image, TraceMode::color, TraceDetail::medium, false), "fill"),
              std::vector<std::string>{"#FEFEFE"});
}

}  // namespace
}  // namespace cedar
