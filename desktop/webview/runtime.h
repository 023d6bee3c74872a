#pragma once
// The running application's window-thread state, shared by the GTK parts of this layer.
// One per process; created by run_app and never released.

#include <filesystem>
#include <memory>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/webview/app.h"

namespace cedar::webview {

struct Runtime {
    AppContext context;
    AppHooks hooks;
    RunOptions options;
    std::shared_ptr<AppCore> core;
    AppHandle handle;
    Router router;
    std::optional<std::filesystem::path> asset_root;  // none when the local folder is unknown

    GtkApplication* application = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    bool activated = false;
};

// Window thread only; null before run_app has built it.
Runtime* runtime();

// The caller description of a call or request from the view, by the page it shows.
Caller caller_of(const Runtime& rt);

// Runs `work` on the window's thread soon; callable from any thread, never blocks.
void post_to_window(std::function<void()> work);

}  // namespace cedar::webview
