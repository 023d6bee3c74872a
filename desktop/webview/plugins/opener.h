#pragma once
// Opening addresses and folders with the system's default handler, through GIO (never a
// shell).

#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/webview/router.h"

namespace cedar::webview {

struct Runtime;

// An absolute path is opened as a file URI; anything else is taken as a URI.
Result<void> open_with_system_handler(const std::string& path_or_url);

// plugin:opener|open_url, within the address scope its grant carries.
void add_opener_plugin(Router& router);

// The same test and opening for a link the window refused to follow.
Result<void> open_url_in_scope(Runtime& rt, std::string_view url);

}  // namespace cedar::webview
