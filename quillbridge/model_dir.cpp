/*
 * Picks the model folder in order of preference, asking the file system about the installed copy
 * alone.
 */
#include "quillbridge/model_dir.h"

#include "platform/app_dirs.h"
#include "platform/env.h"
#include "platform/files.h"

namespace cedar {

std::filesystem::path find_model_dir() {
    if (auto dir = read_env_var_os("EDIT_MODEL_DIR")) return std::filesystem::path(*dir);
    if (auto app_dir = local_app_dir()) {
        std::filesystem::path installed = *app_dir / "models" / "edit";
        auto metadata = file_metadata(installed);
        // A failed metadata query counts as absent, and the search falls through.
        if (metadata && metadata->exists) return installed;
    }
    return "models";
}

}  // namespace cedar
