/*
 * Connects the parts at startup: each channel's receiver goes to its worker and its sender to the
 * managed state, through which commands reach the workers.
 */
#include "desktop/setup.h"

#include "desktop/app_state.h"
#include "desktop/webview/app.h"
#include "desktop/workers.h"
#include "telemetry/telemetry.h"

namespace cedar {

void setup_app(const webview::AppHandle& app) {
    Settings settings = load_settings(app.roaming_app_folder());
    TelemetryHandle telemetry = setup_analytics(settings.analytics, app.package().version);
    auto [edit_jobs, edit_receiver] = make_channel<EditJob>();
    auto status = std::make_shared<SharedStatus>();
    auto [tools_jobs, tools_receiver] = make_channel<ToolsJob>();
    start_tools_worker(app, settings, std::move(tools_receiver));
    start_edit_worker(app, settings, std::move(edit_receiver), status);
    // Must stay last: the moves empty `settings` and `status`, which the workers are given above.
    app.manage(std::make_unique<AppState>(std::move(edit_jobs), std::move(tools_jobs), std::move(status),
                                          std::move(telemetry), std::move(settings)));
}

void on_app_exit(const webview::AppHandle& app) {
    // The state is missing if setup never got as far as manage; then there is nothing to shut
    // down.
    if (AppState* state = app.try_state<AppState>()) shutdown(state->telemetry_handle);
}

void on_second_instance(const webview::AppHandle&) { webview::focus_window("main"); }

}  // namespace cedar
