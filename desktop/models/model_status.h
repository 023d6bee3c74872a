#pragma once
// model_status and tools_model_status: whether each model set is installed.

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

// {installed, tier}; tier absent reads "fp16".
Result<OrderedJson> model_status(const webview::CallArgs& args, const webview::AppHandle& app);
// {installed, totalBytes}; an existing folder named by EDIT_TOOLS_MODEL_DIR counts as installed.
Result<OrderedJson> tools_model_status(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
