#pragma once
// Small command bodies owned by the bridge itself: the status, the settings dialog's
// opening, and showing a folder.

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

Result<OrderedJson> get_status(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> settings_opened(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> open_folder(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
