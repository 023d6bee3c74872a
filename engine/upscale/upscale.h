#pragma once
// The neural upscaler: a x4 super-resolution network run through ONNX Runtime in
// overlapping tiles of at most 256 x 256 pixels, whose enlargements are averaged where
// they overlap. Colour goes through the network; alpha is resized on its own.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "engine/edit/edit.h"
#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"
#include "engine/tools/tools_context.h"

namespace cedar {

// A ready session of one upscaler model, cached in the tools context between runs.
struct Upscaler {
    Session session;
    UpscaleModel model = UpscaleModel::fast;
    Device device = Device::cpu;  // where the session really runs, never a GPU it fell back from
};

// The network's output for one tile: dimensions 2 and 3 of the output tensor and its
// values, plane k (R, G, B) starting at k * height * width.
struct TileOutput {
    uint32_t height = 0;
    uint32_t width = 0;
    OutputTensor tensor;
    std::span<const float> values() const { return tensor.values(); }
};

// "realesr_general_x4v3.onnx" or "realesrgan_x4plus.onnx".
std::string_view upscale_model_file(UpscaleModel model);

// Opens the model's file in `models_dir` on `device`. Errors: "upscaler model missing:
// {full path}" when it is not a regular file, else the session's error under "load {file}".
Result<Upscaler> open_upscaler(const std::filesystem::path& models_dir, UpscaleModel model, Device device);

// Runs one 8 x 8 grey tile and requires a 32 x 32 answer ("unexpected probe output (h, w)").
Result<void> probe_upscaler(Upscaler& upscaler);

// Runs the network on `data`, 3 planes of height x width values (R, G, B, each 0..1).
Result<TileOutput> upscale_tile(Upscaler& upscaler, std::span<const float> data, uint32_t height, uint32_t width);

// Leaves a ready upscaler for `model` in the context: the cached one when its model
// matches, else one opened and probed on the first device that works (cuda, directml, cpu;
// cpu alone when the context is `cpu_only`).
Result<void> ensure_upscaler(ToolsContext& context, UpscaleModel model);

// The most pixels a tile has on a side.
inline constexpr uint32_t kUpscaleTileSide = 256;

// Where tiles start along an axis of `length` pixels: 0, 208, 432, 656, ... while the
// previous tile (256 wide) ends before the axis does.
std::vector<uint32_t> tile_starts(uint32_t length);

// The upscale operation: 4W x 4H when `scale` is 4, else 2W x 2H. Reports (i / n,
// "Upscaling") before each of the n tiles and (1.0, "Upscaling") after the last through the
// context's callback; a false answer before a tile ends the run with `Cancelled`.
ToolsResult<RgbaImage> upscale_image(RgbaImage image, uint32_t scale, UpscaleModel model, ToolsContext& context);

}  // namespace cedar
