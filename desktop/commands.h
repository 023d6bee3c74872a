#pragma once
// The page's commands: the table of the 26 names with where each runs, and the one
// handler the program registers with the window's bridge.

#include <span>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "desktop/app_state.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

// A body reads its arguments, looks up the state when it needs it, and answers a JSON
// result or a rejection text.
using CommandBody = Result<OrderedJson> (*)(const webview::CallArgs& args, const webview::AppHandle& app);

struct Command {
    std::string_view name;
    bool task;  // runs off the window's thread and answers when it ends
    CommandBody body;
};

std::span<const Command> command_table();

// Answers false for a name not in the table (matched byte for byte).
bool dispatch_command(webview::Invocation& call, const webview::AppHandle& app);

}  // namespace cedar
