#pragma once
// The application on GTK 3 + WebKitGTK: one window with one web view showing the
// compiled-in page from the app scheme, preview files from the local-file scheme, the
// command bridge, the event queue and the plugins the page calls (event, dialog, opener,
// drag and drop). A second start hands over to the running instance and ends.
//
// Knows nothing of editing: the program brings its context, its setup step, its command
// handler and its exit and second-start handlers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "desktop/webview/acl.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/page_assets.h"
#include "desktop/webview/router.h"

namespace cedar::webview {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;  // an application path, e.g. "index.html"
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct Icon {
    int size = 0;                // square, pixels
    std::vector<uint8_t> rgba;   // straight alpha, rows from the top
};

struct AppContext {
    std::string identifier;  // names the single-instance bus name and the data folders
    PackageInfo package;
    WindowConfig window;
    std::string content_security_policy;
    // The folder below the local application folder whose files the local-file scheme serves.
    std::string asset_scope_folder;
    PageAssetTable assets;
    AccessTable access;
    Icon window_icon;
};

struct AppHooks {
    std::function<void(const AppHandle&)> setup;               // once, after the window exists
    CommandHandler commands;
    std::function<void(const AppHandle&)> on_exit;             // after the window has closed
    std::function<void(const AppHandle&)> on_second_instance;  // in the running instance
};

struct RunOptions {
    // Lets WebKit's WebDriver drive the window; only for tests.
    bool automation = false;
};

// Whether GTK can open the display at all.
bool display_available();

// Runs the application until its window closes; answers the exit code. A second start
// answers 0 at once after handing over. An error means the application could not be
// built.
Result<int> run_app(AppContext context, AppHooks hooks, RunOptions options);

// Brings the window to the front when it is visible and not minimised; otherwise leaves
// it as it is. Window thread only.
void focus_window(std::string_view label);

}  // namespace cedar::webview
