#pragma once
// plugin:clipboard-manager|write_text: text from the page to the system clipboard. The
// page's script cannot read the clipboard; what the page copies goes through here.

#include "desktop/webview/router.h"

namespace cedar::webview {

void add_clipboard_plugin(Router& router);

}  // namespace cedar::webview
