#pragma once
// The first-run marker `onboarded` in the roaming application folder: present once the
// user has been through the first-run setup. Only its presence counts.

#include <filesystem>
#include <optional>

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

std::optional<std::filesystem::path> onboarded_marker_path(const webview::AppHandle& app);

Result<OrderedJson> onboarded(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> set_onboarded(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
