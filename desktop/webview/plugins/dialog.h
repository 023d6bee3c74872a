#pragma once
// plugin:dialog|open, save and message: native dialogs, asynchronous, never a nested
// main loop; the call is answered when the user closes the dialog.

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/router.h"

namespace cedar::webview {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    bool multiple = false;
    bool directory = false;
    std::vector<FileFilter> filters;
};

Result<DialogOptions> read_dialog_options(const Json& value);

// The chosen save path with the first filter's first extension added when the name the
// user typed has none.
std::string with_default_extension(std::string path, const std::vector<FileFilter>& filters);

void add_dialog_plugin(Router& router);

}  // namespace cedar::webview
