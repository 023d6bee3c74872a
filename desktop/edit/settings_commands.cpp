// The settings commands: the record in the application state, the file, and the Reload.

#include "desktop/edit/edit_commands.h"

#include <mutex>

#include "desktop/app_state.h"
#include "desktop/command_args.h"
#include "telemetry/telemetry.h"

namespace cedar {

Result<OrderedJson> get_settings(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "get_settings"));
    Settings held;
    {
        std::lock_guard lock(state->settings_mutex);
        held = state->settings;
    }
    return settings_json(held);
}

Result<OrderedJson> set_settings(const webview::CallArgs& args, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "set_settings"));
    Settings next = TRY(read_set_settings_args(args)).settings;
    set_analytics_enabled(state->telemetry_handle, next.analytics);
    TRY(save_settings(app, next));
    bool reload;
    {
        std::lock_guard lock(state->settings_mutex);
        reload = state->settings.gpu != next.gpu || state->settings.tier != next.tier;
        state->settings = std::move(next);
    }
    // After the replacement: the worker takes its fresh copy from the state on Reload.
    if (reload) (void)state->edit_jobs.send(EditJob{EditJob::Reload{}});
    return OrderedJson();
}

}  // namespace cedar
