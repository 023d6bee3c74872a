#pragma once
// The program's hooks into the application: the setup step, the exit and a second start.

#include "desktop/webview/app_handle.h"

namespace cedar {

// Once, on the window's thread, before any command is handled: settings, analytics, the
// job channels, the shared status, the two workers, then the managed state.
void setup_app(const webview::AppHandle& app);
// After the window has closed: analytics gets its shutdown and 400 ms.
void on_app_exit(const webview::AppHandle& app);
// Another start of the program: the window comes to the front if it can.
void on_second_instance(const webview::AppHandle& app);

}  // namespace cedar
