#pragma once
// How the edit worker comes to an engine: the precision and the CPU rule from the
// settings, the model folder, the device fallback and the CUDA warm-up.

#include <filesystem>
#include <optional>
#include <string_view>

#include "desktop/edit/engine_seam.h"
#include "desktop/settings.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

// Exactly "int8" or "int4" choose those; anything else, absent included, is fp16.
Precision precision_for_tier(const std::optional<std::string>& tier);
// Exactly "off" forces the CPU; otherwise EDIT_CPU does whenever it is defined.
bool cpu_only_for(const std::optional<std::string>& gpu);
// EDIT_MODEL_DIR verbatim when defined (even empty), else the installed editor set.
std::optional<std::filesystem::path> edit_model_folder(const webview::AppHandle& app);

struct LoadedEngine {
    Engine engine;
    Device device;
};

// CUDA, then DirectML (each kept only when "vae_encoder" opens on it), then the CPU.
// Only the CPU attempt's error comes back.
Result<LoadedEngine> load_engine_with_fallback(const EngineSeam& seam, const std::filesystem::path& folder,
                                               Precision precision, bool cpu_only);

// Opens vision, lm, vae_encoder and dit into their empty slots, in that order; the first
// failure ends it silently (the edit opens the part again when it needs it).
void warm_up(const EngineSeam& seam, Engine& engine);

}  // namespace cedar
