#pragma once
// The page's download commands: download_model and download_tools_models fetch a model
// set and answer when the transfer has ended; the cancel commands stop the running one
// at its next chunk.

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

// The editor set; on success the edit worker is sent a Reload.
Result<OrderedJson> download_model(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> cancel_download(const webview::CallArgs& args, const webview::AppHandle& app);
// The upscaler set; the tools worker finds it at its next job.
Result<OrderedJson> download_tools_models(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> cancel_tools_download(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
