#pragma once
// run_tools, preview_tools and cancel_tools: how the Tools tab hands work to the tools
// worker. They only enqueue; everything about a job reaches the page as events.

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

// {paths, ops, output} → the job id; "Add at least one image" for no paths.
Result<OrderedJson> run_tools(const webview::CallArgs& args, const webview::AppHandle& app);
// {path, ops} → the job id.
Result<OrderedJson> preview_tools(const webview::CallArgs& args, const webview::AppHandle& app);
// Sets the flag of the run started last, if any → null.
Result<OrderedJson> cancel_tools(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
