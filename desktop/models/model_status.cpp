/*
 * Answers whether each model set is on disk, looking again on every call. The editor's answer
 * needs the registered state for its tier, while the upscaler's works from the environment and the
 * disk alone.
 */
#include "desktop/models/model_status.h"

#include "desktop/app_state.h"
#include "desktop/models/manifest.h"
#include "platform/env.h"
#include "platform/files.h"

namespace cedar {

Result<OrderedJson> model_status(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "model_status"));
    std::string tier;
    {
        // Held just long enough to copy the tier, not during the file checks below.
        std::lock_guard lock(state->settings_mutex);
        tier = state->settings.tier.value_or("fp16");
    }
    Json status;  // a free object: keys in sorted order
    status["installed"] = find_edit_models(app).has_value();
    status["tier"] = tier;
    return OrderedJson(status);
}

Result<OrderedJson> tools_model_status(const webview::CallArgs&, const webview::AppHandle& app) {
    bool installed = false;
    if (auto named = read_env_var_os("EDIT_TOOLS_MODEL_DIR")) {
        auto metadata = file_metadata(*named);
        installed = metadata && metadata->is_dir;
    }
    // A named path that is missing or not a folder falls back to the manifest check.
    if (!installed) installed = find_tools_models(app).has_value();
    Json status;
    status["installed"] = installed;
    status["totalBytes"] = total_size(tools_model_files());
    return OrderedJson(status);
}

}  // namespace cedar
