#pragma once
#include <string>

namespace cedar::webview {

// Runs at document start in the app's own pages: the script interface the page calls
// (window.__CEDAR_INTERNALS__), the alert that becomes a message box the page does not
// wait for, and links to the web that go to the opener.
std::string init_script(std::string_view window_label);

}  // namespace cedar::webview
