// The upscale operation: tiles through the network, plain means where they overlap,
// then the requested scale and the alpha plane.

#include <algorithm>
#include <utility>

#include "common/numeric.h"
#include "engine/image/image.h"
#include "engine/tools/canvas_limit.h"
#include "engine/tools/compositing.h"
#include "engine/upscale/upscale.h"

namespace cedar {
namespace {

constexpr uint32_t kTileSide = 256;
constexpr uint32_t kFactor = 4;
constexpr std::string_view kLabel = "Upscaling";

// The operation holds the context's callback while it runs and gives it back however it ends.
class BorrowedProgress {
public:
    explicit BorrowedProgress(ToolsContext& context) : context_(context), callback_(std::move(context.progress)) {}
    ~BorrowedProgress() { context_.progress = std::move(callback_); }
    BorrowedProgress(const BorrowedProgress&) = delete;
    BorrowedProgress& operator=(const BorrowedProgress&) = delete;

    // True when there is no callback or it answers go on.
    bool report(float fraction) const { return !callback_ || callback_(fraction, kLabel); }

private:
    ToolsContext& context_;
    ToolsProgressCallback callback_;
};

// Colour sums (R, G, B interleaved) and weights over the x4 grid.
struct Accumulator {
    uint32_t width;   // 4W
    uint32_t height;  // 4H
    std::vector<float> sum;
    std::vector<float> weight;
};

struct Tile {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

std::vector<float> tile_planes(const RgbImage& image, const Tile& tile) {
    const size_t plane = size_t{tile.width} * tile.height;
    std::vector<float> data(3 * plane);
    for (uint32_t r = 0; r < tile.height; ++r) {
        const uint8_t* row = &image.pixels[((size_t{tile.y} + r) * image.width + tile.x) * 3];
        for (uint32_t c = 0; c < tile.width; ++c) {
            for (size_t k = 0; k < 3; ++k) data[k * plane + size_t{r} * tile.width + c] = row[c * 3 + k] / 255.0f;
        }
    }
    return data;
}

// Every covering tile counts with weight 1: overlaps become plain means, with no
// feathering and no cropping of tile borders.
void accumulate(Accumulator& acc, const Tile& tile, const TileOutput& out) {
    const uint64_t ox = uint64_t{tile.x} * kFactor, oy = uint64_t{tile.y} * kFactor;
    const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(out.height, acc.height - oy));
    const uint32_t cols = static_cast<uint32_t>(std::min<uint64_t>(out.width, acc.width - ox));
    const size_t plane = size_t{out.height} * out.width;
    const float* values = out.values().data();
#pragma omp parallel for schedule(static)
    for (uint32_t r = 0; r < rows; ++r) {
        const size_t at = (oy + r) * acc.width + ox;
        for (uint32_t c = 0; c < cols; ++c) {
            for (size_t k = 0; k < 3; ++k) acc.sum[(at + c) * 3 + k] += values[k * plane + size_t{r} * out.width + c];
            acc.weight[at + c] += 1.0f;
        }
    }
}

// Saturating: a mean outside 0..1 gives 0 or 255, not-a-number gives 0.
uint8_t mean_byte(float sum, float weight) { return round_to<uint8_t>(sum / std::max(weight, 0.000001f) * 255.0f); }

RgbImage assemble(const Accumulator& acc) {
    RgbImage out{acc.width, acc.height, std::vector<uint8_t>(size_t{acc.width} * acc.height * 3)};
#pragma omp parallel for schedule(static)
    for (uint32_t y = 0; y < acc.height; ++y) {
        for (size_t i = size_t{y} * acc.width; i < size_t{y + 1} * acc.width; ++i) {
            for (size_t k = 0; k < 3; ++k) out.pixels[i * 3 + k] = mean_byte(acc.sum[i * 3 + k], acc.weight[i]);
        }
    }
    return out;
}

std::vector<Tile> tile_list(uint32_t width, uint32_t height) {
    std::vector<Tile> tiles;
    for (uint32_t y : tile_starts(height)) {
        for (uint32_t x : tile_starts(width)) {
            tiles.push_back({x, y, std::min(width - x, kTileSide), std::min(height - y, kTileSide)});
        }
    }
    return tiles;
}

ToolsResult<RgbImage> run_tiles(Upscaler& upscaler, const RgbImage& image, const BorrowedProgress& progress) {
    // Both buffers are sized once from the x4 grid: 256 bytes for every input pixel.
    const CanvasSize size =
        TRY(checked_canvas_size(uint64_t{image.width} * kFactor, uint64_t{image.height} * kFactor, "upscale"));
    const size_t cells = size_t{size.width} * size.height;
    Accumulator acc{size.width, size.height, std::vector<float>(cells * 3), std::vector<float>(cells)};
    const std::vector<Tile> tiles = tile_list(image.width, image.height);
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (!progress.report(static_cast<float>(i) / static_cast<float>(tiles.size()))) {
            return std::unexpected(ToolsError(Cancelled{}));
        }
        const Tile& tile = tiles[i];
        const TileOutput out = TRY(upscale_tile(upscaler, tile_planes(image, tile), tile.height, tile.width));
        accumulate(acc, tile, out);
    }
    progress.report(1.0f);  // the answer after the last tile changes nothing
    return assemble(acc);
}

Result<RgbaImage> finish(RgbImage enlarged, const std::optional<std::vector<uint8_t>>& alpha, uint32_t scale,
                         uint32_t width, uint32_t height) {
    if (scale != kFactor) {
        enlarged = TRY(resize_image(enlarged, width * 2, height * 2, ResizeFilter::CatmullRom));
    }
    RgbaImage out{enlarged.width, enlarged.height, std::vector<uint8_t>(size_t{enlarged.width} * enlarged.height * 4, 255)};
    for (size_t i = 0; i < size_t{out.width} * out.height; ++i) {
        std::copy_n(&enlarged.pixels[i * 3], 3, &out.pixels[i * 4]);
    }
    if (alpha) {
        GrayImage plane = TRY(resize_image(GrayImage{width, height, *alpha}, out.width, out.height, ResizeFilter::CatmullRom));
        for (size_t i = 0; i < plane.pixels.size(); ++i) out.pixels[i * 4 + 3] = plane.pixels[i];
    }
    return out;
}

}  // namespace

ToolsResult<RgbaImage> upscale_image(RgbaImage image, uint32_t scale, UpscaleModel model, ToolsContext& context) {
    const uint32_t width = image.width, height = image.height;
    SplitImage split = split_alpha(image);
    image = {};
    BorrowedProgress progress(context);
    TRY(ensure_upscaler(context, model));
    if (width == 0 || height == 0) return fail("empty image");
    RgbImage enlarged = TRY(run_tiles(*context.upscaler, split.rgb, progress));
    return TRY(finish(std::move(enlarged), split.alpha, scale, width, height));
}

}  // namespace cedar
