#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/image/image.h"
#include "engine/upscale/upscale.h"
#include "engine/upscale/upscale_memory.h"
#include "platform/files.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

const std::filesystem::path kModels = UPSCALE_TEST_MODEL_DIR;
// fast: x4 nearest; quality: values that depend on the tile (see make_upscale_models.py).
const std::filesystem::path kStandard = kModels / "standard";
// fast: x2; quality: an output without the batch dimension.
const std::filesystem::path kTwice = kModels / "twice";

ToolsContext context_for(std::filesystem::path models_dir, bool cpu_only = true) {
    ToolsContext context;
    context.models_dir = std::move(models_dir);
    context.cpu_only = cpu_only;
    return context;
}

// The channels step by 3, 4 and 5 a pixel and each row adds 7, so swapped planes or shifted rows
// change the bytes. In a picture 100 wide, pixel 100 starts row 1 and gets R 307 % 256 = 51, G 151
// and B 251.
RgbaImage pattern(uint32_t width, uint32_t height, bool translucent = false) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    // With a width of 0 the loop body never runs, so `p / width` can't divide by zero; the
    // empty-image case below relies on this.
    for (size_t p = 0; p < size_t{width} * height; ++p) {
        for (size_t k = 0; k < 3; ++k) image.pixels[p * 4 + k] = static_cast<uint8_t>((p * (k + 3) + p / width * 7) % 256);
        image.pixels[p * 4 + 3] = translucent ? static_cast<uint8_t>(p * 5 % 256) : 255;
    }
    return image;
}

// Each pixel repeated over a 4 x 4 block.
RgbaImage nearest_x4(const RgbaImage& image) {
    // The pixels start empty because they are appended in row order. Output pixel (5, 9) reads
    // source pixel (1, 2), and alpha is 255 whatever the source holds.
    RgbaImage out{image.width * 4, image.height * 4, {}};
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t{y / 4} * image.width + x / 4) * 4];
            out.pixels.insert(out.pixels.end(), {p[0], p[1], p[2], 255});
        }
    }
    return out;
}

std::string error_text(const ToolsError& error) { return tools_error_text(error); }

template <class T>
std::string message_of(const ToolsResult<T>& result) {
    if (result) return "(no error)";
    // Cancellation is tested first, since `std::get<Error>` throws when the error holds another
    // alternative.
    if (is_cancelled(result.error())) return "cancelled";
    return std::get<Error>(result.error()).message();
}

TEST(TileStarts, FollowTheStepBackByTheOverlap) {
    // Most lengths sit on either side of a tile's end: the tile at 208 ends at 464, so 464 needs
    // two tiles and 465 a third. The first step is 208 and the later ones 224, which makes
    // overlaps of 48 and then 32 pixels.
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> cases{
        {1, {0}},          {256, {0}},          {257, {0, 208}},           {464, {0, 208}},
        {465, {0, 208, 432}}, {688, {0, 208, 432}}, {689, {0, 208, 432, 656}}, {1024, {0, 208, 432, 656, 880}}};
    for (const auto& [length, starts] : cases) EXPECT_EQ(tile_starts(length), starts) << length;
}

// One tile, and three tile columns by two tile rows whose overlaps agree: the network's
// x4 enlargement comes back exactly, planes R, G, B in and out, alpha opaque.
TEST(UpscaleImage, TilesReassembleTheNetworksEnlargement) {
    ToolsContext context = context_for(kStandard);
    // At 465 wide the third column starts at 432 and is only 33 pixels across; at 300 high the
    // second row starts at 208 and is 92 tall. Partial tiles at both edges are therefore covered.
    for (auto [width, height] : {std::pair{100u, 80u}, std::pair{465u, 300u}}) {
        RgbaImage image = pattern(width, height);
        auto out = upscale_image(image, 4, UpscaleModel::fast, context);
        ASSERT_TRUE(out) << error_text(out.error());
        EXPECT_EQ(out->width, 4 * width);
        EXPECT_EQ(out->height, 4 * height);
        EXPECT_EQ(out->pixels, nearest_x4(image).pixels) << width;
    }
}

// The tile-dependent model writes the output column inside its tile / 1024 into red and
// the output row / 1024 into green: where tiles overlap, only the plain mean of the
// covering tiles in tile order gives these bytes.
float covered_mean(uint32_t at, uint32_t length, uint32_t other_count) {
    // For length 300, grid column 900 lies in the tile at 0 as column 900 and in the tile at 208
    // as column 68, so the mean is 484 / 1024, which is byte 121. `other_count` stands for the
    // tiles covering the pixel along the other axis: each repeats the same values, scaling sum and
    // weight alike.
    float sum = 0.0f, weight = 0.0f;
    for (uint32_t repeat = 0; repeat < other_count; ++repeat) {
        for (uint32_t start : tile_starts(length)) {
            const uint32_t end = 4 * std::min(start + 256, length);
            // Skipping tiles that start after `at` also keeps the unsigned subtraction below from
            // wrapping. A position inside the grid is covered by at least one tile, so the weight
            // isn't 0 at the division.
            if (at < 4 * start || at >= end) continue;
            sum += static_cast<float>(at - 4 * start) / 1024.0f;
            weight += 1.0f;
        }
    }
    return sum / weight;
}

// Clamping comes before the scaling, so the rounded value fits a byte; halves round away from
// zero, as in the band's own means.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); }

TEST(UpscaleImage, OverlapsArePlainMeansOfTheCoveringTiles) {
    ToolsContext context = context_for(kStandard);
    // Both axes get two tiles, at 0 and 208, so the grid has pixels covered by one, two and four
    // tiles.
    RgbaImage image = pattern(300, 270);
    auto out = upscale_image(image, 4, UpscaleModel::quality, context);
    ASSERT_TRUE(out) << error_text(out.error());
    ASSERT_EQ(out->width, 1200u);
    const RgbaImage blue = nearest_x4(image);
    for (uint32_t y = 0; y < out->height; ++y) {
        // Grid rows 832 to 1023 lie in both tile rows. The count goes to the red check, because
        // red depends on the column alone and each covering tile row contributes the same column
        // values again.
        const uint32_t rows_covering = y >= 4 * 208 && y < 4 * 256 ? 2 : 1;
        for (uint32_t x = 0; x < out->width; ++x) {
            const uint32_t cols_covering = x >= 4 * 208 && x < 4 * 256 ? 2 : 1;
            const size_t i = (size_t{y} * out->width + x) * 4;
            ASSERT_EQ(out->pixels[i], to_byte(covered_mean(x, 300, rows_covering))) << x << "," << y;
            ASSERT_EQ(out->pixels[i + 1], to_byte(covered_mean(y, 270, cols_covering))) << x << "," << y;
            ASSERT_EQ(out->pixels[i + 2], blue.pixels[i + 2]) << x << "," << y;
        }
    }
}

TEST(UpscaleImage, EveryScaleButFourGivesTwice) {
    ToolsContext context = context_for(kStandard);
    RgbaImage image = pattern(30, 20);
    auto x4 = upscale_image(image, 4, UpscaleModel::fast, context);
    ASSERT_TRUE(x4);
    RgbImage rgb{120, 80, {}};
    // The end pointer is the alpha byte, which is excluded, so three colour bytes are copied for
    // each pixel.
    for (size_t p = 0; p < 120 * 80; ++p) rgb.pixels.insert(rgb.pixels.end(), &x4->pixels[p * 4], &x4->pixels[p * 4 + 3]);
    auto expected = resize_image(rgb, 60, 40, ResizeFilter::CatmullRom);
    ASSERT_TRUE(expected);
    // Scales below and above 4, 0 and 1 included, must all give the halved x4 picture and not be
    // rejected or followed literally.
    for (uint32_t scale : {2u, 3u, 8u, 1u, 0u}) {
        auto out = upscale_image(image, scale, UpscaleModel::fast, context);
        ASSERT_TRUE(out) << scale;
        ASSERT_EQ(out->width, 60u) << scale;
        ASSERT_EQ(out->height, 40u) << scale;
        for (size_t p = 0; p < 60 * 40; ++p) {
            ASSERT_EQ(out->pixels[p * 4], expected->pixels[p * 3]) << scale;
            ASSERT_EQ(out->pixels[p * 4 + 3], 255) << scale;
        }
    }
}

TEST(UpscaleImage, AlphaIsResizedOnItsOwnFromTheInput) {
    ToolsContext context = context_for(kStandard);
    RgbaImage image = pattern(40, 30, true);
    GrayImage alpha{40, 30, {}};
    for (size_t p = 0; p < 40 * 30; ++p) alpha.pixels.push_back(image.pixels[p * 4 + 3]);
    for (auto [scale, factor] : {std::pair{4u, 4u}, std::pair{2u, 2u}}) {
        auto out = upscale_image(image, scale, UpscaleModel::fast, context);
        ASSERT_TRUE(out);
        // Alpha goes from the input size to the final size in one step. At scale 2 that is 40 x 30
        // to 80 x 60, not an enlargement to 160 x 120 that is then halved like the colour.
        auto expected = resize_image(alpha, 40 * factor, 30 * factor, ResizeFilter::CatmullRom);
        ASSERT_TRUE(expected);
        for (size_t p = 0; p < expected->pixels.size(); ++p) ASSERT_EQ(out->pixels[p * 4 + 3], expected->pixels[p]) << p;
    }
}

TEST(UpscaleImage, ReportsBeforeEachTileAndOnceMoreAtTheEnd) {
    ToolsContext context = context_for(kStandard);
    std::vector<std::pair<float, std::string>> calls;
    context.progress = [&](float fraction, std::string_view label) {
        // The label is copied into a string, so the record doesn't depend on how long the view
        // stays valid.
        calls.emplace_back(fraction, std::string(label));
        return true;
    };
    // This size gives 2 x 2 tiles, hence steps of a quarter. Scale 2 is used, so the exact list
    // also shows that the halving adds no reports of its own.
    ASSERT_TRUE(upscale_image(pattern(300, 270), 2, UpscaleModel::fast, context));
    const std::vector<std::pair<float, std::string>> expected{
        {0.0f, "Upscaling"}, {0.25f, "Upscaling"}, {0.5f, "Upscaling"}, {0.75f, "Upscaling"}, {1.0f, "Upscaling"}};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(context.progress) << "the callback goes back into the context";
}

TEST(UpscaleImage, FalseBeforeATileCancelsAndGivesTheCallbackBack) {
    // Stopping at 0 refuses the first tile; stopping at 2 refuses the third, after the first row
    // of tiles has gone through the network.
    for (size_t stop_at : {size_t{0}, size_t{2}}) {
        ToolsContext context = context_for(kStandard);
        size_t calls = 0;
        // Only the call numbered `stop_at` answers false. A further call would answer true and
        // raise the count, so the count below reveals any report made after the refusal.
        context.progress = [&](float, std::string_view) { return calls++ != stop_at; };
        auto out = upscale_image(pattern(300, 270), 4, UpscaleModel::fast, context);
        ASSERT_FALSE(out);
        EXPECT_TRUE(is_cancelled(out.error()));
        EXPECT_EQ(calls, stop_at + 1) << "no report after the refusal";
        EXPECT_TRUE(context.progress);
    }
}

TEST(UpscaleImage, ErrorsInTheirOrder) {
    cedar::testing::TempDir dir;
    // A directory bearing the model's file name: the path exists but isn't a regular file, so it
    // must be reported as missing.
    ASSERT_TRUE(ensure_dir(dir / "folder/realesr_general_x4v3.onnx"));
    ASSERT_TRUE(ensure_dir(dir / "garbage"));
    ASSERT_TRUE(write_file(dir / "garbage/realesr_general_x4v3.onnx", std::string_view("not a model")));
    struct Case {
        std::optional<std::filesystem::path> models_dir;
        uint32_t width;
        UpscaleModel model;
        std::string message;
    };
    // The first case has neither a models folder nor any pixels, which fixes that the folder is
    // checked before the image. The fast model in `kTwice` answers the 8 x 8 probe with 16 x 16
    // instead of 32 x 32.
    const Case cases[] = {
        {std::nullopt, 0, UpscaleModel::fast,
         "The upscaler models are not installed. Download them in the Tools tab first"},
        {dir / "empty", 8, UpscaleModel::fast,
         "upscaler model missing: " + (dir / "empty/realesr_general_x4v3.onnx").string()},
        {dir / "folder", 8, UpscaleModel::fast,
         "upscaler model missing: " + (dir / "folder/realesr_general_x4v3.onnx").string()},
        {dir / "garbage", 8, UpscaleModel::fast, "load realesr_general_x4v3.onnx"},
        {kTwice, 8, UpscaleModel::fast, "unexpected probe output (16, 16)"},
        {kTwice, 8, UpscaleModel::quality, "unsupported upscaler output: expected four dimensions holding three planes"},
        {kStandard, 0, UpscaleModel::fast, "empty image"},
    };
    // The messages must be the same whether the CPU alone is tried or the GPU devices come first.
    for (bool cpu_only : {true, false}) {
        for (const Case& c : cases) {
            // A new context for each case keeps an upscaler cached by an earlier one from hiding
            // the error.
            ToolsContext context;
            context.models_dir = c.models_dir;
            context.cpu_only = cpu_only;
            auto out = upscale_image(pattern(c.width, c.width), 4, c.model, context);
            EXPECT_EQ(message_of(out), c.message) << cpu_only;
        }
    }
}

TEST(UpscaleImage, OneModelIsCachedAndReportsTheDeviceItRunsOn) {
    ToolsContext context = context_for(kStandard, false);  // asks cuda, then directml, then cpu
    RgbaImage image = pattern(8, 8);
    ASSERT_TRUE(upscale_image(image, 4, UpscaleModel::fast, context));
    ASSERT_TRUE(context.upscaler);
    EXPECT_EQ(context.upscaler->device, Device::cpu) << "this ONNX Runtime runs no GPU provider";
    // This pointer owns nothing and is compared only before the switch to the other model, after
    // which it may dangle.
    const Upscaler* first = context.upscaler.get();
    ASSERT_TRUE(upscale_image(image, 4, UpscaleModel::fast, context));
    EXPECT_EQ(context.upscaler.get(), first) << "same model: reused";
    ASSERT_TRUE(upscale_image(image, 4, UpscaleModel::quality, context));
    EXPECT_EQ(context.upscaler->model, UpscaleModel::quality);
    // The context has room for one upscaler, so returning to the first model has to replace the
    // second.
    ASSERT_TRUE(upscale_image(image, 4, UpscaleModel::fast, context));
    EXPECT_EQ(context.upscaler->model, UpscaleModel::fast);
}

TEST(UpscaleImage, AFailedSwitchKeepsTheCachedUpscaler) {
    ToolsContext context = context_for(kStandard);
    ASSERT_TRUE(upscale_image(pattern(8, 8), 4, UpscaleModel::quality, context));
    // A cached upscaler is matched by its model, not its folder, so the next call asks for the
    // other model to force an opening from here. Its probe fails, and the cached one may be
    // replaced only after a probe succeeds.
    context.models_dir = kTwice;
    EXPECT_EQ(message_of(upscale_image(pattern(8, 8), 4, UpscaleModel::fast, context)),
              "unexpected probe output (16, 16)");
    ASSERT_TRUE(context.upscaler);
    EXPECT_EQ(context.upscaler->model, UpscaleModel::quality);
}

// The limit counts what a run holds: the output, the band of sums (which grows with the
// width) and, for any scale but 4, the x4 rows waiting to be halved.
TEST(UpscaleMemory, PhotosFitAndLargerResultsAreRefusedNamingTheOperation) {
    struct Case {
        uint32_t width, height, factor;
        bool alpha;
        std::string message;
    };
    // At 32000 x 32000 the output's four bytes a pixel already take 3906 MiB. The 80000 x 512
    // output takes only 156 MiB; the rest is working buffers, which follow the x4 grid's width of
    // 160000.
    const Case cases[] = {
        {5000, 4000, 4, true, "(no error)"},
        {5000, 4000, 2, true, "(no error)"},
        {6000, 4000, 4, true, "(no error)"},
        {8000, 8000, 4, false,
         "upscale: a result of 32000 x 32000 pixels needs 4590 MiB of working memory, above the limit of 3072 MiB"},
        {40000, 256, 2, false,
         "upscale: a result of 80000 x 512 pixels needs 3513 MiB of working memory, above the limit of 3072 MiB"},
    };
    for (const Case& c : cases) {
        // Sizes alone are passed, so these limits are tested without building the pictures.
        auto checked = check_upscale_memory(c.width, c.height, c.factor, c.alpha);
        EXPECT_EQ(checked ? "(no error)" : checked.error().message(), c.message) << c.width << "x" << c.height;
    }
}

TEST(UpscaleImage, RefusesAResultBeyondItsMemoryLimitBeforeAllocating) {
    ToolsContext context = context_for(kStandard);
    // The input really is built, at about 39 MiB. It is one tile row high, so its width drives the
    // cost. Scale 4 needs 3155 MiB here against 3513 for factor 2 above, where x4 rows also wait
    // to be halved.
    auto out = upscale_image(pattern(40000, 256), 4, UpscaleModel::fast, context);
    EXPECT_EQ(message_of(out),
              "upscale: a result of 160000 x 1024 pixels needs 3155 MiB of working memory, above the limit of 3072 MiB");
}

}  // namespace
}  // namespace cedar
