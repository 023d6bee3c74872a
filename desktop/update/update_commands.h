#pragma once
// The page's update commands: check_updates asks the vendor's service (the page calls it
// once after start unless the user switched it off); open_update_url shows the download
// page in the user's browser.

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

// The UpdateInfo object for the running version, against api_base().
Result<OrderedJson> check_updates(const webview::CallArgs& args, const webview::AppHandle& app);
// Only https addresses go to the opener.
Result<OrderedJson> open_update_url(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
