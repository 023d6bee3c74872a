// Traced documents rendered back to pixels by rsvg-convert and compared with the
// picture that was traced.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/image/image.h"
#include "engine/trace/tests/illustration.h"
#include "engine/trace/trace.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

struct Difference {
    double far_off_share;  // pixels off by more than 32 in some channel
    double mean_error;     // mean absolute error over all channels
};

// Renders the document over white.
RgbaImage render(const std::string& svg, const testing::TempDir& dir) {
    // The names are fixed, so each call overwrites the files of the one before; calls sharing a
    // directory must not overlap.
    std::filesystem::path in = dir / "drawing.svg", out = dir / "drawing.png";
    // The temporary stream closes at the end of this statement, so the document is fully on disk
    // before the command reads it.
    std::ofstream(in, std::ios::binary) << svg;
    std::string command = "rsvg-convert --background-color=white -o '" + out.string() + "' '" + in.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    auto image = load_image(out, false);
    EXPECT_TRUE(image) << (image ? "" : image.error().to_string());
    // A failed load gives an empty image, which then fails the size checks in compare.
    return image ? *image : RgbaImage{};
}

Difference compare(const RgbaImage& a, const RgbaImage& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // The checks above do not stop the function, so this return keeps the loop from reading past
    // the shorter buffer. It reports the worst possible values.
    if (a.pixels.size() != b.pixels.size()) return {1, 255};
    size_t far_off = 0, pixels = a.pixels.size() / 4;
    double total = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        // Alpha is left out. A pixel off by 40 in red alone counts once as far off and adds 40 to
        // the total.
        for (int c = 0; c < 3; ++c) {
            int d = std::abs(int(a.pixels[i * 4 + c]) - int(b.pixels[i * 4 + c]));
            worst = std::max(worst, d);
            total += d;
        }
        if (worst > 32) ++far_off;
    }
    return {double(far_off) / double(pixels), total / double(pixels * 3)};
}

TEST(TraceFidelity, FlatIllustrationAtEveryDetail) {
    testing::TempDir dir;
    RgbaImage picture = testing::flat_illustration();
    for (TraceDetail detail : {TraceDetail::low, TraceDetail::medium, TraceDetail::high}) {
        for (bool smooth : {true, false}) {
            TraceRequest request{.mode = TraceMode::color, .detail = detail, .smooth = smooth, .max_colors = {}};
            auto svg = trace_to_svg(picture, request);
            ASSERT_TRUE(svg);
            Difference d = compare(render(*svg, dir), picture);
            // At 320 x 240 this allows fewer than 768 of the 76800 pixels to be far off.
            EXPECT_LT(d.far_off_share, 0.01) << "detail " << int(detail) << " smooth " << smooth;
            std::printf("detail %d smooth %d: %.3f%% off by >32, mean error %.2f, %zu bytes\n", int(detail), smooth,
                        d.far_off_share * 100, d.mean_error, svg->size());
        }
    }
}

}  // namespace
}  // namespace cedar
