/*
 * Connects the page's event commands to the app's shared events object. Each command reads its
 * arguments by name and stops at the first bad one, whose error message becomes the rejection.
 * Only then does it call listen, unlisten or emit, so a bad call changes nothing. Listening
 * answers with a numeric id; the other commands answer null.
 */
#include "desktop/webview/plugins/event_plugin.h"

#include "common/json_read.h"

namespace cedar::webview {
namespace {

// Used by listen, unlisten and both emits, so a name refused for listening is refused for emitting
// too.
Result<std::string> read_event_name(const Json& value) {
    std::string name = TRY(read_string(value));
    if (!is_valid_event_name(name)) {
        return fail("event names may hold only letters, digits, `-`, `/`, `:` and `_`");
    }
    return name;
}

Result<uint64_t> listen(const Json& args, const PluginContext& context) {
    constexpr std::string_view kCommand = "plugin:event|listen";
    auto event = TRY(read_argument<std::string>(args, kCommand, "event", read_event_name));
    auto target = TRY(read_argument<EventTarget>(args, kCommand, "target", read_event_target));
    auto handler = TRY(read_argument<uint64_t>(args, kCommand, "handler"));
    return context.app.core().events.listen(std::move(event), std::move(target), handler);
}

Result<void> unlisten(const Json& args, const PluginContext& context) {
    constexpr std::string_view kCommand = "plugin:event|unlisten";
    auto event = TRY(read_argument<std::string>(args, kCommand, "event", read_event_name));
    auto id = TRY(read_argument<uint64_t>(args, kCommand, "eventId"));
    context.app.core().events.unlisten(event, id);
    return {};
}

Result<void> emit(const Json& args, const PluginContext& context, bool targeted) {
    std::string_view command = targeted ? "plugin:event|emit_to" : "plugin:event|emit";
    // Without `targeted` this stays default-constructed and goes to the events object as it is.
    EventTarget target;
    if (targeted) target = TRY(read_argument<EventTarget>(args, command, "target", read_event_target));
    auto event = TRY(read_argument<std::string>(args, command, "event", read_event_name));
    // A missing payload is sent as null instead of failing the call, unlike a missing event name.
    auto payload = args.is_object() && args.contains("payload") ? args.at("payload") : Json();
    context.app.core().events.emit(std::move(event), OrderedJson(payload), std::move(target));
    return {};
}

// For the commands with nothing to return: success becomes null, and a failure passes on its
// message alone.
void answer_null(Invocation& call, const Result<void>& result) {
    if (result) {
        call.resolve(Json());
    } else {
        call.reject(result.error().message());
    }
}

}  // namespace

void add_event_plugin(Router& router) {
    router.add_plugin_command("plugin:event|listen", [](Invocation& call, const PluginContext& context) {
        auto id = listen(call.args(), context);
        // This tests whether listening succeeded, not the number, so an id of 0 would still be a
        // valid answer.
        if (id) {
            call.resolve(Json(*id));
        } else {
            call.reject(id.error().message());
        }
    });
    router.add_plugin_command("plugin:event|unlisten", [](Invocation& call, const PluginContext& context) {
        answer_null(call, unlisten(call.args(), context));
    });
    router.add_plugin_command("plugin:event|emit", [](Invocation& call, const PluginContext& context) {
        answer_null(call, emit(call.args(), context, false));
    });
    router.add_plugin_command("plugin:event|emit_to", [](Invocation& call, const PluginContext& context) {
        answer_null(call, emit(call.args(), context, true));
    });
}

}  // namespace cedar::webview
