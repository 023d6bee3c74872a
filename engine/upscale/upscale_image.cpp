// The upscale operation: tiles through the network, plain means where they overlap,
// finished band by band into the requested scale, then the alpha plane.

#include <algorithm>
#include <utility>

#include "engine/image/image.h"
#include "engine/tools/compositing.h"
#include "engine/upscale/band_sums.h"
#include "engine/upscale/output_rows.h"
#include "engine/upscale/upscale.h"
#include "engine/upscale/upscale_memory.h"

namespace cedar {
namespace {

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

struct Tile {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

// The network's planar input for the tile, in `data` (kept from tile to tile).
void fill_planes(std::vector<float>& data, const RgbImage& image, const Tile& tile) {
    const size_t plane = size_t{tile.width} * tile.height;
    data.resize(3 * plane);
    for (uint32_t r = 0; r < tile.height; ++r) {
        const uint8_t* row = &image.pixels[((size_t{tile.y} + r) * image.width + tile.x) * 3];
        for (uint32_t c = 0; c < tile.width; ++c) {
            for (size_t k = 0; k < 3; ++k) data[k * plane + size_t{r} * tile.width + c] = row[c * 3 + k] / 255.0f;
        }
    }
}

// Tiles are numbered row by row from the top, as the progress reports count them.
class TileRun {
public:
    TileRun(Upscaler& upscaler, const RgbImage& image, const BorrowedProgress& progress)
        : upscaler_(upscaler), image_(image), progress_(progress), xs_(tile_starts(image.width)),
          ys_(tile_starts(image.height)), count_(xs_.size() * ys_.size()) {}

    // Every tile of the row of tiles at `y`, added to the band. Every covering tile counts
    // with weight 1: overlaps become plain means, with no feathering and no cropping of
    // tile borders.
    ToolsResult<void> run_row(uint32_t y, BandSums& band) {
        for (uint32_t x : xs_) {
            if (!progress_.report(static_cast<float>(done_) / static_cast<float>(count_))) {
                return std::unexpected(ToolsError(Cancelled{}));
            }
            const Tile tile{x, y, std::min(image_.width - x, kUpscaleTileSide), std::min(image_.height - y, kUpscaleTileSide)};
            fill_planes(planes_, image_, tile);
            const TileOutput out = TRY(upscale_tile(upscaler_, planes_, tile.height, tile.width));
            band.add(uint64_t{x} * kFactor, uint64_t{y} * kFactor, out);
            ++done_;
        }
        return {};
    }

    // After the last tile; the answer changes nothing.
    void report_end() const { progress_.report(1.0f); }

    const std::vector<uint32_t>& row_starts() const { return ys_; }

private:
    Upscaler& upscaler_;
    const RgbImage& image_;
    const BorrowedProgress& progress_;
    std::vector<uint32_t> xs_, ys_;
    size_t count_;
    size_t done_ = 0;
    std::vector<float> planes_;
};

// Rows of the x4 grid are final once the next row of tiles starts below them; they go to
// the output then, so only about one row of tiles is ever summed.
ToolsResult<void> run_tiles(TileRun& tiles, BandSums& band, OutputRows& output) {
    const std::vector<uint32_t>& ys = tiles.row_starts();
    for (size_t i = 0; i < ys.size(); ++i) {
        TRY(tiles.run_row(ys[i], band));
        const bool last = i + 1 == ys.size();
        if (last) tiles.report_end();
        TRY(output.take_from(band, last ? band.height() : ys[i + 1] * kFactor));
    }
    return {};
}

// The alpha plane, resized on its own from the input's size to the output's.
Result<void> put_alpha(RgbaImage& out, const std::vector<uint8_t>& alpha, uint32_t width, uint32_t height) {
    GrayImage plane = TRY(resize_image(GrayImage{width, height, alpha}, out.width, out.height, ResizeFilter::CatmullRom));
    for (size_t i = 0; i < plane.pixels.size(); ++i) out.pixels[i * 4 + 3] = plane.pixels[i];
    return {};
}

}  // namespace

ToolsResult<RgbaImage> upscale_image(RgbaImage image, uint32_t scale, UpscaleModel model, ToolsContext& context) {
    const uint32_t width = image.width, height = image.height;
    SplitImage split = split_alpha(image);
    image = {};
    BorrowedProgress progress(context);
    TRY(ensure_upscaler(context, model));
    if (width == 0 || height == 0) return fail("empty image");
    const uint32_t factor = scale == kFactor ? kFactor : 2;
    TRY(check_upscale_memory(width, height, factor, split.alpha.has_value()));
    BandSums band(width * kFactor, height * kFactor);
    OutputRows output(width, height, factor);
    TileRun tiles(*context.upscaler, split.rgb, progress);
    TRY(run_tiles(tiles, band, output));
    RgbaImage out = output.release();
    if (split.alpha) TRY(put_alpha(out, *split.alpha, width, height));
    return out;
}

}  // namespace cedar
