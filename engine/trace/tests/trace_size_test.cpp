#include <gtest/gtest.h>

#include "engine/trace/trace.h"

namespace cedar {
namespace {

RgbaImage filled(uint32_t width, uint32_t height, uint8_t value) {
    return {.width = width, .height = height, .pixels = std::vector<uint8_t>(size_t{width} * height * 4, value)};
}

TEST(TraceSize, LongSideCappedAt2048) {
    struct Case {
        uint32_t width, height;
        TraceSize expected;
    };
    const Case cases[] = {
        {4000, 3000, {2048, 1536}}, {3000, 3001, {2047, 2048}}, {2049, 10, {2048, 10}},
        {1, 5000, {1, 2048}},       {2048, 2048, {2048, 2048}}, {640, 480, {640, 480}},
        {0, 0, {0, 0}},             {0, 9000, {1, 2048}},       {4294967295u, 1, {2048, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(trace_size(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(CapTraceImage, ResamplesOnlyAboveTheCap) {
    RgbaImage small = filled(64, 48, 200);
    auto same = cap_trace_image(small);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pixels, small.pixels);

    for (auto [w, h, ew, eh] : {std::array<uint32_t, 4>{2049, 10, 2048, 10}, {1, 5000, 1, 2048}}) {
        auto capped = cap_trace_image(filled(w, h, 90));
        ASSERT_TRUE(capped);
        EXPECT_EQ(capped->width, ew);
        EXPECT_EQ(capped->height, eh);
        EXPECT_EQ(capped->pixels, filled(ew, eh, 90).pixels);  // alpha resampled like colour
    }
}

TEST(CapTraceImage, EmptyPictureStaysEmpty) {
    // Raising a zero side to 1 would resample nothing into something; the tracer
    // reports the empty picture instead.
    auto capped = cap_trace_image(filled(0, 9000, 0));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->width, 0u);
    auto svg = trace_to_svg(*capped, {});
    ASSERT_FALSE(svg);
    EXPECT_EQ(svg.error().message(), "vectorize: EmptyImage");
}

TEST(CapTraceImage, DocumentCarriesTheTracedSize) {
    auto capped = cap_trace_image(filled(4000, 3000, 255));
    ASSERT_TRUE(capped);
    auto svg = trace_to_svg(*capped, {.mode = TraceMode::color, .detail = TraceDetail::low, .smooth = false, .max_colors = {}});
    ASSERT_TRUE(svg);
    EXPECT_NE(svg->find("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"2048\" height=\"1536\">\n"),
              std::string::npos);
    EXPECT_NE(svg->find("<path d=\"M0,0L2048,0l0,1536L0,1536Z\" fill=\"#FFFFFF\"/>\n"), std::string::npos) << *svg;
}

}  // namespace
}  // namespace cedar
