#pragma once
// The window and its web view (window thread only).

#include "desktop/webview/runtime.h"

namespace cedar::webview {

// The window `main` with its web view, schemes, bridge and policies; shown at once.
void create_main_window(Runtime& rt);
// Navigates the view to the window's application path.
void load_start_page(Runtime& rt);

// schemes.cpp
void register_schemes(Runtime& rt);
// script_bridge.cpp
void connect_script_bridge(Runtime& rt, WebKitUserContentManager* content);
void watch_page_loads(Runtime& rt);
void deliver_pending_events(Runtime& rt);
// browser_habits.cpp: the context menu keeps its editing items; no key reloads or navigates.
void refuse_browser_habits(WebKitWebView* view);
// plugins/drag_drop.cpp
void connect_drag_and_drop(Runtime& rt);

}  // namespace cedar::webview
