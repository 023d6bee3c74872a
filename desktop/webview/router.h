#pragma once
// Where a call of the page goes: the access table decides, then a plugin command of this
// layer or the program's own command handler answers it. Knows nothing of GTK, so the
// whole path from the page's message to its answer is tested by tables.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/acl.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar::webview {

struct PluginContext {
    const AppHandle& app;
    const Caller& caller;
    const ScopeLists* scope;  // the grant's scope, when it has one
};

using PluginCommand = std::function<void(Invocation&, const PluginContext&)>;
// The program's own commands. Answers false for a name it does not know; for a name it
// knows it has answered the call, or moved it to a task that will.
using CommandHandler = std::function<bool(Invocation&, const AppHandle&)>;

struct ParsedCall {
    std::string command;
    CallArgs args;  // arguments that are not an object stay as sent; readers treat them as missing
};

// The page's message: {"cmd": "name", "args": {…}}. A repeated key inside an argument's
// value is noted for that argument; the last value wins, as everywhere else.
Result<ParsedCall> parse_call(std::string_view message);

class Router {
public:
    Router(AccessTable access, AppHandle app, CommandHandler commands);

    void add_plugin_command(std::string name, PluginCommand command);
    void route(Invocation call, const Caller& caller) const;

private:
    AccessTable access_;
    AppHandle app_;
    CommandHandler commands_;
    std::map<std::string, PluginCommand, std::less<>> plugins_;
};

}  // namespace cedar::webview
