// Opening, probing and running the upscaler's network, and keeping one ready in the
// tools context.

#include <array>
#include <string>
#include <utility>

#include "common/utf8.h"
#include "engine/upscale/upscale.h"
#include "platform/files.h"

namespace cedar {
namespace {

constexpr uint32_t kProbeSide = 8;

// Running one small tile straight after loading catches a device that loads the model but cannot
// run it, so ensure_upscaler can move on to the next.
Result<Upscaler> open_and_probe(const std::filesystem::path& models_dir, UpscaleModel model, Device device) {
    Upscaler upscaler = TRY(open_upscaler(models_dir, model, device));
    TRY(probe_upscaler(upscaler));
    return upscaler;
}

}  // namespace

std::string_view upscale_model_file(UpscaleModel model) {
    return model == UpscaleModel::quality ? "realesrgan_x4plus.onnx" : "realesr_general_x4v3.onnx";
}

Result<Upscaler> open_upscaler(const std::filesystem::path& models_dir, UpscaleModel model, Device device) {
    const std::string_view file = upscale_model_file(model);
    const std::filesystem::path path = models_dir / file;
    // A path that cannot be examined and a folder of that name end here too, before a session is
    // tried.
    auto metadata = file_metadata(path);
    if (!metadata || !metadata->is_file) return fail("upscaler model missing: " + path_to_text(path));
    Session session = TRY_CTX(create_session(path, device), "load " + std::string(file));
    // Read before the session is moved away below; the result records what the session reports,
    // not the device asked for.
    const Device real_device = session.device();
    return Upscaler{std::move(session), model, real_device};
}

Result<void> probe_upscaler(Upscaler& upscaler) {
    // Three planes of 8 x 8 make 192 values of mid grey, and the output must come back as 32 x 32.
    const std::vector<float> grey(3 * kProbeSide * kProbeSide, 0.5f);
    TileOutput out = TRY(upscale_tile(upscaler, grey, kProbeSide, kProbeSide));
    if (out.height != 4 * kProbeSide || out.width != 4 * kProbeSide) {
        return fail("unexpected probe output (" + std::to_string(out.height) + ", " + std::to_string(out.width) + ")");
    }
    return {};
}

// Height comes before width, as in the input's shape; `data` holds the three planes one after
// another, 3 * height * width values.
Result<TileOutput> upscale_tile(Upscaler& upscaler, std::span<const float> data, uint32_t height, uint32_t width) {
    const std::array<InputTensor, 1> inputs{InputTensor{"input", {1, 3, height, width}, data}};
    const std::array<std::string_view, 1> names{"output"};
    std::vector<OutputTensor> outputs = TRY(run_session(upscaler.session, inputs, names));
    OutputTensor& tensor = outputs.front();
    // With both sides capped at UINT32_MAX their product fits in 64 bits, but three times it might
    // not, so the value count is divided by 3 instead.
    const std::vector<int64_t>& shape = tensor.shape();
    // Only dimensions 2 and 3 are read, as three planes; anything that cannot hold them
    // is not an upscaler this program can use.
    if (shape.size() < 4 || shape[2] < 0 || shape[3] < 0 || shape[2] > UINT32_MAX || shape[3] > UINT32_MAX ||
        tensor.values().size() / 3 < static_cast<uint64_t>(shape[2]) * static_cast<uint64_t>(shape[3])) {
        return fail("unsupported upscaler output: expected four dimensions holding three planes");
    }
    return TileOutput{static_cast<uint32_t>(shape[2]), static_cast<uint32_t>(shape[3]), std::move(tensor)};
}

Result<void> ensure_upscaler(ToolsContext& context, UpscaleModel model) {
    if (context.upscaler && context.upscaler->model == model) return {};
    if (!context.models_dir) {
        return fail("The upscaler models are not installed. Download them in the Tools tab first");
    }
    if (!context.cpu_only) {
        // A GPU that cannot run the model is passed over silently; the CPU's failure is the answer.
        for (Device device : {Device::cuda, Device::directml}) {
            if (auto upscaler = open_and_probe(*context.models_dir, model, device)) {
                // Stored only once the probe has passed, so when every device fails the context
                // keeps what it held before.
                context.upscaler = make_cache_slot(std::move(*upscaler));
                return {};
            }
        }
    }
    Upscaler upscaler = TRY(open_and_probe(*context.models_dir, model, Device::cpu));
    context.upscaler = make_cache_slot(std::move(upscaler));
    return {};
}

// Starts run 0, 208, 432, 656: the first step is 208, later ones 224. A length within one tile,
// zero included, gives just 0. The tile side must be at least 224, or gaps would open between
// tiles.
std::vector<uint32_t> tile_starts(uint32_t length) {
    std::vector<uint32_t> starts{0};
    for (uint32_t k = 1; uint64_t{starts.back()} + kUpscaleTileSide < length; ++k) starts.push_back(224 * k - 16);
    return starts;
}

}  // namespace cedar
