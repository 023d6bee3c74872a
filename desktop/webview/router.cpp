/*
 * Turns the page's message into a command with arguments, then sends it where the access table
 * says. The decision comes before any lookup, so a refused command never reaches a handler.
 */
#include "desktop/webview/router.h"

#include <utility>

#include "common/json_read.h"

namespace cedar::webview {

Result<ParsedCall> parse_call(std::string_view message) {
    CallArgs::RepeatedKeys repeated;
    JsonParseOptions options{.on_repeated_key = [&](std::span<const std::string_view> path, std::string_view key) {
        // For {"args": {"ids": {"a": 1, "a": 2}}} the path is args, ids, so "a" is noted under
        // "ids". A key repeated directly in args has a shorter path and is not noted.
        if (path.size() >= 2 && path[0] == "args") repeated[std::string(path[1])].emplace_back(key);
    }};
    Json value = TRY_CTX(parse_json(message, options), "read the page's call");
    if (!value.is_object()) return fail("read the page's call: not an object");
    auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) return fail("read the page's call: no command name");
    auto args = value.find("args");
    return ParsedCall{cmd->get<std::string>(),
                      CallArgs(args == value.end() ? Json::object() : *args, std::move(repeated))};
}

Router::Router(AccessTable access, AppHandle app, CommandHandler commands)
    : access_(std::move(access)), app_(std::move(app)), commands_(std::move(commands)) {}

void Router::add_plugin_command(std::string name, PluginCommand command) {
    // Adding a name again replaces the earlier command.
    plugins_.insert_or_assign(std::move(name), std::move(command));
}

void Router::route(Invocation call, const Caller& caller) const {
    auto decision = decide(access_, call.command(), caller);
    if (!decision) {
        call.reject(decision.error().message());
        return;
    }
    if (decision->route == Decision::Route::own_command) {
        // A false answer means the handler left the call unanswered, so it is rejected here; an
        // empty handler is treated alike.
        if (!commands_ || !commands_(call, app_)) call.reject("command " + call.command() + " not found");
        return;
    }
    auto plugin = plugins_.find(call.command());
    if (plugin == plugins_.end()) {
        // Granted, but the page never needs it and this layer does not offer it.
        call.reject(call.command() + " is not supported by this program");
        return;
    }
    // The context only refers to the router's handle and the caller, so a command that finishes
    // later must copy what it needs.
    plugin->second(call, PluginContext{app_, caller, decision->scope});
}

}  // namespace cedar::webview
