#pragma once
// Where the application keeps its files. The local folder holds previews and model sets,
// the roaming one holds settings and analytics state.

#include <filesystem>

#include "common/error.h"

namespace cedar {

inline constexpr const char* kAppIdentifier = "com.cedarlume.edit";

// The user's local application-data base: $XDG_DATA_HOME if absolute, else $HOME/.local/share.
Result<std::filesystem::path> local_data_base();
// The user's roaming application-data base: $XDG_CONFIG_HOME if absolute, else $HOME/.config.
Result<std::filesystem::path> roaming_data_base();
// The bases joined with the application identifier.
Result<std::filesystem::path> local_app_dir();
Result<std::filesystem::path> roaming_app_dir();

// The folder that holds the running program.
Result<std::filesystem::path> program_dir();

}  // namespace cedar
