// The upscaler finishes its output band by band; these tests hold it to the bytes that
// summing the whole x4 picture first gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/numeric.h"
#include "engine/image/image.h"
#include "engine/tools/compositing.h"
#include "engine/upscale/upscale.h"

namespace cedar {
namespace {

const std::filesystem::path kModels = UPSCALE_TEST_MODEL_DIR;

// Colour that changes in every direction and, when asked, an alpha that does too.
RgbaImage gradient(uint32_t width, uint32_t height, bool translucent) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 3 + y);
            p[1] = static_cast<uint8_t>(y * 5 + (x * y) % 7);
            p[2] = static_cast<uint8_t>((x ^ y) * 11);
            p[3] = translucent ? static_cast<uint8_t>(x + 2 * y) : 255;
        }
    }
    return image;
}

// The network's planar input for the tile at (x, y).
std::vector<float> planes_of(const RgbImage& image, uint32_t x, uint32_t y, uint32_t tw, uint32_t th) {
    const size_t plane = size_t{tw} * th;
    std::vector<float> data(3 * plane);
    for (uint32_t r = 0; r < th; ++r)
        for (uint32_t c = 0; c < tw; ++c)
            for (size_t k = 0; k < 3; ++k)
                data[k * plane + size_t{r} * tw + c] = image.pixels[((size_t{y} + r) * image.width + x + c) * 3 + k] / 255.0f;
    return data;
}

struct WholeSums {
    uint32_t width, height;  // the x4 grid
    std::vector<float> sum, weight;
};

void add_tile(WholeSums& acc, uint32_t x, uint32_t y, const TileOutput& out) {
    const size_t plane = size_t{out.height} * out.width;
    for (uint32_t r = 0; r < out.height && 4 * y + r < acc.height; ++r) {
        for (uint32_t c = 0; c < out.width && 4 * x + c < acc.width; ++c) {
            const size_t at = size_t{4 * y + r} * acc.width + 4 * x + c;
            for (size_t k = 0; k < 3; ++k) acc.sum[at * 3 + k] += out.values()[k * plane + size_t{r} * out.width + c];
            acc.weight[at] += 1.0f;
        }
    }
}

// The reference: sums and weights over the whole x4 grid, plain means, then the
// requested scale and the alpha plane resized on its own.
RgbaImage whole_picture_upscale(Upscaler& upscaler, const RgbaImage& image, uint32_t scale) {
    const SplitImage split = split_alpha(image);
    WholeSums acc{image.width * 4, image.height * 4, {}, {}};
    acc.sum.resize(size_t{acc.width} * acc.height * 3);
    acc.weight.resize(size_t{acc.width} * acc.height);
    for (uint32_t y : tile_starts(image.height)) {
        for (uint32_t x : tile_starts(image.width)) {
            const uint32_t tw = std::min(image.width - x, 256u), th = std::min(image.height - y, 256u);
            auto out = upscale_tile(upscaler, planes_of(split.rgb, x, y, tw, th), th, tw);
            if (!out) return {};
            add_tile(acc, x, y, *out);
        }
    }
    RgbImage rgb{acc.width, acc.height, std::vector<uint8_t>(acc.sum.size())};
    for (size_t i = 0; i < rgb.pixels.size(); ++i)
        rgb.pixels[i] = round_to<uint8_t>(acc.sum[i] / std::max(acc.weight[i / 3], 0.000001f) * 255.0f);
    if (scale != 4) rgb = *resize_image(rgb, image.width * 2, image.height * 2, ResizeFilter::CatmullRom);
    RgbaImage out{rgb.width, rgb.height, std::vector<uint8_t>(size_t{rgb.width} * rgb.height * 4, 255)};
    for (size_t p = 0; p < size_t{out.width} * out.height; ++p) std::copy_n(&rgb.pixels[p * 3], 3, &out.pixels[p * 4]);
    if (split.alpha) {
        GrayImage alpha = *resize_image(GrayImage{image.width, image.height, *split.alpha}, out.width, out.height,
                                        ResizeFilter::CatmullRom);
        for (size_t p = 0; p < alpha.pixels.size(); ++p) out.pixels[p * 4 + 3] = alpha.pixels[p];
    }
    return out;
}

struct Case {
    std::string models;  // sub-folder of the stand-in models
    UpscaleModel model;
    uint32_t width, height, scale;
    bool translucent;
};

// "standard"/quality varies inside every tile, so each overlap's mean shows; "bench"/fast
// is a small convolutional network with values all over the range. Shapes: one tile, edge
// tiles a few pixels wide or tall, three and four tile rows, a one-pixel column and a
// two-pixel strip.
const Case kCases[] = {
    {"standard", UpscaleModel::quality, 100, 80, 4, false},  {"standard", UpscaleModel::quality, 100, 80, 2, true},
    {"standard", UpscaleModel::quality, 257, 465, 4, true},  {"standard", UpscaleModel::quality, 257, 465, 2, false},
    {"standard", UpscaleModel::quality, 700, 690, 2, true},  {"standard", UpscaleModel::quality, 690, 700, 4, false},
    {"standard", UpscaleModel::quality, 1, 530, 2, false},   {"standard", UpscaleModel::quality, 530, 2, 4, true},
    {"standard", UpscaleModel::quality, 3, 3, 2, false},     {"bench", UpscaleModel::fast, 300, 470, 4, false},
    {"bench", UpscaleModel::fast, 470, 300, 2, true},
};

TEST(BandedOutput, MatchesTheWholePictureAccumulationByteForByte) {
    for (const Case& c : kCases) {
        ToolsContext context;
        context.models_dir = kModels / c.models;
        context.cpu_only = true;
        const RgbaImage image = gradient(c.width, c.height, c.translucent);
        auto out = upscale_image(image, c.scale, c.model, context);
        const std::string name = c.models + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " x" +
                                 std::to_string(c.scale) + (c.translucent ? " translucent" : "");
        ASSERT_TRUE(out) << name << ": " << tools_error_text(out.error());
        const RgbaImage expected = whole_picture_upscale(*context.upscaler, image, c.scale);
        ASSERT_EQ(out->width, expected.width) << name;
        ASSERT_EQ(out->height, expected.height) << name;
        const auto differs = std::mismatch(out->pixels.begin(), out->pixels.end(), expected.pixels.begin());
        EXPECT_TRUE(differs.first == out->pixels.end())
            << name << ": first difference at byte " << (differs.first - out->pixels.begin());
    }
}

}  // namespace
}  // namespace cedar
