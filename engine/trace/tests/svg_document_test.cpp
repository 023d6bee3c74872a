/*
 * Covers what surrounds the tracing itself: the document text around the path data, the inputs
 * that are refused, the debug text of errors, and the mapping from request options to tracer
 * settings. Drawings and errors are built by hand and compared as complete strings, so a change of
 * a single byte in the output shows up here. The mapping tests read the settings directly and
 * trace nothing.
 */
#include <gtest/gtest.h>

#include "engine/trace/trace.h"

namespace cedar {
namespace {

using Kind = PathCommand::Kind;

TEST(SvgDocument, ExactText) {
    TracedDrawing drawing{.width = 40, .height = 30, .shapes = {}};
    // The channel value 10 needs its leading zero: {10, 27, 255} is written #0A1BFF, two
    // upper-case digits per channel.
    drawing.shapes.push_back({.fill = {10, 27, 255},
                              .subpaths = {{{Kind::move_to, {{0, 0}}},
                                            {Kind::line_to, {{40, 0}}},
                                            {Kind::line_to, {{40, 30}}},
                                            {Kind::close, {}}}}});
    drawing.shapes.push_back({.fill = {0, 0, 0}, .subpaths = {}});  // empty: no line
    drawing.shapes.push_back({.fill = {171, 205, 239},
                              .subpaths = {{{Kind::move_to, {{2.5, 3}}}, {Kind::line_to, {{3, 4}}}, {Kind::close, {}}}}});
    EXPECT_EQ(svg_document(drawing),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- Generator: Cedarlume Trace 1.0 -->\n"
              "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">\n"
              "<path d=\"M0,0L40,0l0,30Z\" fill=\"#0A1BFF\"/>\n"
              "<path d=\"M2.5,3L3,4Z\" fill=\"#ABCDEF\"/>\n"
              "</svg>\n");
}

TEST(SvgDocument, NoShapes) {
    EXPECT_EQ(svg_document({.width = 1, .height = 2048, .shapes = {}}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- Generator: Cedarlume Trace 1.0 -->\n"
              "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"2048\">\n"
              "</svg>\n");
}

TEST(TraceToSvg, ZeroSizeIsEmptyImage) {
    // One zero side is enough. trace_image tests for this before it looks at the pixel buffer, and
    // the single entry in the chain shows that no outer message is added.
    for (auto [w, h] : {std::pair{0u, 0u}, {0u, 5u}, {5u, 0u}}) {
        RgbaImage image{.width = w, .height = h, .pixels = {}};
        auto result = trace_to_svg(image, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().chain(), std::vector<std::string>{"vectorize: EmptyImage"});
    }
}

TEST(TraceToSvg, RefusesPicturesBeyondItsLimit) {
    // 4097 x 4096 is 16781312 pixels, one column of 4096 above the limit. The buffer has to be
    // full size, because trace_image compares its length with the picture size first and would
    // otherwise answer with Other.
    RgbaImage image{.width = 4097, .height = 4096, .pixels = std::vector<uint8_t>(size_t{4097} * 4096 * 4, 255)};
    auto result = trace_to_svg(image, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "vectorize: Unsupported(\"picture larger than 16777216 pixels\")");
}

TEST(VectorizeError, DebugTexts) {
    using K = VectorizeError::Kind;
    EXPECT_EQ((VectorizeError{K::EmptyImage, ""}).debug_text(), "EmptyImage");
    EXPECT_EQ((VectorizeError{K::NoKeyColor, ""}).debug_text(), "NoKeyColor");
    EXPECT_EQ((VectorizeError{K::Cancelled, ""}).debug_text(), "Cancelled");
    // Quotes and backslashes in the text get a backslash of their own, so the quoted form stays
    // unambiguous.
    EXPECT_EQ((VectorizeError{K::Unsupported, "a \"b\"\\c"}).debug_text(), "Unsupported(\"a \\\"b\\\"\\\\c\")");
    // A newline has a short escape, while the control character 1 is written by its hexadecimal
    // code.
    EXPECT_EQ((VectorizeError{K::Other, "x\ny\x01"}).debug_text(), "Other(\"x\\ny\\u{1}\")");
}

TraceRequest request(TraceMode mode, TraceDetail detail, bool smooth, std::optional<uint64_t> max_colors) {
    return {.mode = mode, .detail = detail, .smooth = smooth, .max_colors = max_colors};
}

TEST(TraceSettingsMapping, Table) {
    TraceSettings poster = trace_settings(request(TraceMode::poster, TraceDetail::low, true, {}));
    // std::get throws when the variant holds another alternative, so this line also checks which
    // kind of segmentation was chosen.
    auto clustering = std::get<ColorClustering>(poster.segmentation);
    EXPECT_EQ(clustering.min_region_area, 64u);
    EXPECT_EQ(clustering.color_precision_loss, 3u);
    EXPECT_EQ(clustering.layer_difference, 16u);
    auto spline = std::get<SplineFitting>(poster.fitting);
    // The angles are in radians: this one is 60 degrees, and the splice threshold below is 45.
    EXPECT_DOUBLE_EQ(spline.corner_threshold, 1.0471975511965976);
    EXPECT_EQ(spline.length_threshold, 4.0);
    EXPECT_EQ(spline.max_iterations, 10u);
    EXPECT_DOUBLE_EQ(spline.splice_threshold, 0.7853981633974483);
    EXPECT_FALSE(poster.palette);

    // Here smoothing is off, which selects PolygonFitting, and 2 is the smallest colour limit that
    // yields a palette; see the loop at the end for 0 and 1.
    TraceSettings bw = trace_settings(request(TraceMode::bw, TraceDetail::high, false, 2));
    auto binary = std::get<BinarySegmentation>(bw.segmentation);
    EXPECT_EQ(binary.threshold, 128u);
    EXPECT_EQ(binary.min_region_area, 4u);
    EXPECT_FALSE(binary.diagonal_joining);
    EXPECT_TRUE(std::holds_alternative<PolygonFitting>(bw.fitting));
    ASSERT_TRUE(bw.palette);
    EXPECT_EQ(bw.palette->max_colors, 2u);

    auto medium = std::get<ColorClustering>(trace_settings(request(TraceMode::color, TraceDetail::medium, true, {})).segmentation);
    EXPECT_EQ(medium.min_region_area, 16u);
    EXPECT_EQ(medium.color_precision_loss, 2u);
    // A limit of 0 or 1 counts as no limit, so the palette stays unset.
    for (uint64_t n : {0u, 1u}) EXPECT_FALSE(trace_settings(request(TraceMode::poster, TraceDetail::medium, true, n)).palette);
}

}  // namespace
}  // namespace cedar
