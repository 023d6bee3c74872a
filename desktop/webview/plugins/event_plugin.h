#pragma once
// plugin:event|listen, unlisten, emit and emit_to: the page's side of the event hub.

#include "desktop/webview/router.h"

namespace cedar::webview {

void add_event_plugin(Router& router);

}  // namespace cedar::webview
