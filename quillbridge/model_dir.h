#pragma once
#include <filesystem>

namespace cedar {

// The editor model folder: $EDIT_MODEL_DIR whatever it holds (even empty), else the local
// application folder's models/edit when that path exists, else the relative folder "models".
std::filesystem::path find_model_dir();

}  // namespace cedar
