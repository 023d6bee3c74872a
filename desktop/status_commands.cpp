/*
 * Command bodies that check their arguments or the managed state first and return early with an
 * error if that fails.
 */
#include "desktop/status_commands.h"

#include "desktop/command_args.h"
#include "desktop/app_state.h"
#include "platform/files.h"

namespace cedar {

Result<OrderedJson> get_status(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "get_status"));
    return state->status->snapshot().to_json();
}

Result<OrderedJson> settings_opened(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "settings_opened"));
    track(state->telemetry_handle, kSettingsOpen);
    return OrderedJson();
}

Result<OrderedJson> open_folder(const webview::CallArgs& args, const webview::AppHandle& app) {
    PathArgs folder = TRY(read_open_folder_args(args));
    auto metadata = file_metadata(folder.path);
    // An empty path, a missing entry and a plain file all get the same answer. `metadata` is
    // tested before it is dereferenced, so the order matters.
    if (folder.path.empty() || !metadata || !metadata->is_dir) return fail("That folder does not exist");
    auto opened = app.open_with_default_handler(folder.path);
    if (!opened) return fail("could not open the folder: " + opened.error().message());
    return OrderedJson();
}

}  // namespace cedar
