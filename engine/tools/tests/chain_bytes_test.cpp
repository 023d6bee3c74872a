#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "engine/tools/tests/pixels.h"
#include "engine/tools/tools_run.h"

namespace cedar {
namespace {

using testing::fill_rect;
using testing::pixel_digest;

// A photo-like picture: noise with a translucent patch, inside a plain border of a
// different width on each side (left 13, top 7, right 21, bottom 4).
RgbaImage bordered_noise() {
    RgbaImage image = filled_image(420, 300, Color{236, 238, 240, 255});
    uint32_t state = 88172645u;
    for (uint32_t y = 7; y < 296; ++y) {
        for (uint32_t x = 13; x < 399; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint8_t v = static_cast<uint8_t>(state >> 24);
            const Color pixel{v, static_cast<uint8_t>(v / 2 + x % 97), static_cast<uint8_t>(y), 255};
            testing::set_pixel(image, x, y, pixel);
        }
    }
    fill_rect(image, 200, 100, 260, 150, Color{30, 200, 90, 128});
    return image;
}

Resize resize_of(ResizeMode mode, uint32_t width, uint32_t height) {
    Resize resize;
    resize.mode = mode;
    resize.width = width;
    resize.height = height;
    return resize;
}

struct ChainCase {
    const char* name;
    std::vector<Op> ops;
    uint64_t digest;
};

// Lists through trim, crop and resize in their every mode, beside the colour and geometry
// steps, held to the bytes they gave when each step made a whole new picture.
TEST(ApplyToolOps, ChainsKeepTheirExactBytes) {
    const Adjust adjust{.brightness = 4, .contrast = 10, .saturation = 10, .sharpen = 50};
    const Adjust levels{.grayscale = true, .autoLevels = true};
    const Resize fit = resize_of(ResizeMode::fit, 160, 160);
    const Resize fill = resize_of(ResizeMode::fill, 100, 100);
    const Resize fill_only = resize_of(ResizeMode::fill, 150, 150);
    Resize padded = resize_of(ResizeMode::pad, 500, 500);
    padded.background = Color{10, 20, 30, 255};
    Resize enlarge = resize_of(ResizeMode::percent, 0, 0);
    enlarge.percent = 250.0f;
    enlarge.allowEnlarge = true;
    Resize long_edge = resize_of(ResizeMode::longEdge, 0, 0);
    long_edge.longEdge = 97;
    const ChainCase cases[] = {
        {"trim, fit, adjust", {Trim{}, fit, adjust}, 2796636283346392841ull},
        {"crop, fill", {Crop{16.0f, 9.0f, Anchor::topLeft}, fill}, 2081962421071862716ull},
        {"trim, pad", {Trim{}, padded}, 17849384067571816973ull},
        {"crop, enlarge", {Crop{1.0f, 1.0f, Anchor::bottomRight}, enlarge}, 5540980872555103478ull},
        {"trim, rotate, long edge", {Trim{30}, Rotate{90}, long_edge}, 7930514474289767772ull},
        {"levels, crop", {levels, Crop{3.0f, 1.0f, Anchor::center}}, 15218827335828882241ull},
        {"fill only", {fill_only}, 8944741184227642642ull},
    };
    // The work is split by the thread count, so each list runs on several.
    const int default_threads = omp_get_max_threads();
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        for (const auto& c : cases) {
            ToolsContext context;
            ToolsRunResult result = apply_tool_ops(bordered_noise(), c.ops, context);
            ASSERT_TRUE(std::holds_alternative<RgbaImage>(result)) << c.name;
            EXPECT_EQ(pixel_digest(std::get<RgbaImage>(result)), c.digest) << c.name << ", threads " << threads;
        }
    }
    omp_set_num_threads(default_threads);
}

}  // namespace
}  // namespace cedar
