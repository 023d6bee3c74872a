#include "desktop/edit/engine_loading.h"

#include <utility>

#include "desktop/models/manifest.h"
#include "platform/env.h"

namespace cedar {
namespace {

// The window draws each edit's progress while the models run. Operator threads that spin
// between operators take those cores from it and lose more time to its interruptions than
// spinning saves, so an edit in quillory runs slower with them spinning.
LoadOptions load_options(const std::filesystem::path& folder, Precision precision, Device device) {
    return LoadOptions{
        .model_dir = folder, .precision = precision, .device = device, .operator_wait = OperatorWait::sleep};
}

// A GPU attempt: the engine when it loads and its "vae_encoder" opens on that device.
std::optional<Engine> load_on_gpu(const EngineSeam& seam, const std::filesystem::path& folder, Precision precision,
                                  Device device) {
    auto engine = seam.load(load_options(folder, precision, device));
    if (!engine) return std::nullopt;
    if (!engine->vae_encoder_session) {
        auto session = seam.open_part(*engine, "vae_encoder");
        // A session that ONNX Runtime put on the CPU after all proves nothing about the
        // device, and the status must never name a GPU that is not in use.
        if (!session || session->device() != device) return std::nullopt;
        engine->vae_encoder_session = std::move(*session);
    }
    return std::move(*engine);
}

}  // namespace

Precision precision_for_tier(const std::optional<std::string>& tier) {
    if (tier == "int8") return Precision::int8;
    if (tier == "int4") return Precision::int4;
    return Precision::fp16;
}

bool cpu_only_for(const std::optional<std::string>& gpu) {
    return gpu == "off" || read_env_var_os("EDIT_CPU").has_value();
}

std::optional<std::filesystem::path> edit_model_folder(const webview::AppHandle& app) {
    if (auto named = read_env_var_os("EDIT_MODEL_DIR")) return std::filesystem::path(*named);
    return find_edit_models(app);
}

Result<LoadedEngine> load_engine_with_fallback(const EngineSeam& seam, const std::filesystem::path& folder,
                                               Precision precision, bool cpu_only) {
    if (!cpu_only) {
        for (Device device : {Device::cuda, Device::directml}) {
            if (auto engine = load_on_gpu(seam, folder, precision, device)) {
                return LoadedEngine{std::move(*engine), device};
            }
        }
    }
    auto engine = seam.load(load_options(folder, precision, Device::cpu));
    if (!engine) return std::unexpected(std::move(engine).error());
    return LoadedEngine{std::move(*engine), Device::cpu};
}

void warm_up(const EngineSeam& seam, Engine& engine) {
    struct Slot {
        std::string_view part;
        std::optional<Session> Engine::*session;
    };
    constexpr Slot kSlots[] = {{"vision", &Engine::vision_session},
                               {"lm", &Engine::lm_session},
                               {"vae_encoder", &Engine::vae_encoder_session},
                               {"dit", &Engine::dit_session}};
    for (const Slot& slot : kSlots) {
        if (engine.*slot.session) continue;
        auto session = seam.open_part(engine, slot.part);
        if (!session) return;
        engine.*slot.session = std::move(*session);
    }
}

}  // namespace cedar
