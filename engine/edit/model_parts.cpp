#include "engine/edit/edit.h"

namespace cedar {
namespace {

std::string_view precision_suffix(Precision precision) {
    switch (precision) {
        case Precision::int8: return "_int8";
        case Precision::int4: return "_int4";
        case Precision::fp16: break;
    }
    return "";
}

}  // namespace

Result<Session> open_model_part(const Engine& engine, std::string_view part) {
    // The VAE parts come in one precision only; the decoder always runs on the CPU.
    bool vae = part == "vae_encoder" || part == "vae_decoder";
    std::string file = std::string(part) + std::string(vae ? "" : precision_suffix(engine.precision)) + ".onnx";
    Device device = part == "vae_decoder" ? Device::cpu : engine.device;
    return with_context(create_session(engine.model_dir / file, device, engine.operator_wait), "load " + file);
}

}  // namespace cedar
