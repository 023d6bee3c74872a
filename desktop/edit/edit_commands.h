#pragma once
// The page's commands of the edit part. Each enqueuing one takes a job id, sends its job
// to the edit worker and answers the id at once; the news arrives as events carrying that
// id. The settings commands keep the record in the application state (settings_commands.cpp).

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

Result<OrderedJson> open_image(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> run_edit(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> run_batch(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> cancel_batch(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> save_image(const webview::CallArgs& args, const webview::AppHandle& app);

// The record held in memory (the file is not read again), absent keys as null.
Result<OrderedJson> get_settings(const webview::CallArgs& args, const webview::AppHandle& app);
// Switches analytics first, then saves; only a saved record replaces the one in memory,
// and only a changed gpu or tier sends the edit worker a Reload.
Result<OrderedJson> set_settings(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
