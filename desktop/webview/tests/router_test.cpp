/*
 * Drives JSON messages through parse_call and Router::route and compares the exact envelope text
 * that comes back, so a change of wording or key order fails here. The router tests each build a
 * fresh Bridge, which holds a core, a router with one built-in command, and the event plugin. The
 * last test leaves the router out and checks what an Invocation does when it is moved, dropped or
 * answered twice.
 */
#include "desktop/webview/router.h"

#include <gtest/gtest.h>

#include "desktop/webview/plugins/event_plugin.h"

namespace cedar::webview {
namespace {

constexpr std::string_view kSite = "https://www.example.com";

// Members are initialised in declaration order, and the router's initialiser reads `core`, so
// `core` must stay declared above `router`. The opener callback captures `this`, so a Bridge has
// to stay where it was built.
struct Bridge {
    Bridge()
        : core(std::make_shared<AppCore>("com.example.app", PackageInfo{"App", "1.0.0"}, [] {},
                                         [this](const std::string& target) -> Result<void> {
                                             opened.push_back(target);
                                             return {};
                                         })),
          router(build_main_window_access(kSite), AppHandle(core), [this](Invocation& call, const AppHandle&) {
              // Returning false tells the router that this handler does not know the command;
              // "Echo" takes this path because the comparison is case-sensitive.
              if (call.command() != "echo") return false;
              call.resolve(call.args());
              return true;
          }) {
        add_event_plugin(router);
    }

    // The envelope the page receives for one message.
    std::string call(std::string_view message, Caller caller = {true, "main", "main"}) {
        // The reply callback writes to this local by reference, so a command has to answer before
        // route returns. One that kept the Invocation for later would write to a dead string.
        std::string reply;
        auto parsed = parse_call(message);
        if (!parsed) return error_envelope(parsed.error().to_string());
        router.route(Invocation(parsed->command, parsed->args, [&](std::string envelope) { reply = envelope; }),
                     caller);
        return reply;
    }

    std::vector<std::string> opened;
    std::shared_ptr<AppCore> core;
    Router router;
};

TEST(Router, AnswersEveryCallWithOneEnvelope) {
    Bridge bridge;
    // Keys come back sorted, missing args are read as an empty object, and an empty command name
    // leaves two spaces in the message.
    struct Case {
        std::string_view message;
        std::string_view reply;
    } cases[] = {
        {R"({"cmd":"echo","args":{"b":1,"a":[true]}})", R"({"ok":true,"value":{"a":[true],"b":1}})"},
        {R"({"cmd":"echo"})", R"({"ok":true,"value":{}})"},
        {R"({"cmd":"Echo","args":{}})", R"({"ok":false,"error":"command Echo not found"})"},
        {R"({"cmd":"","args":{}})", R"({"ok":false,"error":"command  not found"})"},
        {R"({"cmd":"plugin:window|close","args":{}})",
         R"({"ok":false,"error":"Command plugin:window|close not allowed by ACL"})"},
        {R"({"cmd":"plugin:clipboard-manager|write_image","args":{}})",
         R"({"ok":false,"error":"plugin:clipboard-manager|write_image is not supported by this program"})"},
        {R"({"cmd":"plugin:event|listen","args":{"event":"a b","target":{"kind":"Any"},"handler":1}})",
         R"({"ok":false,"error":"invalid args `event` for command `plugin:event|listen`: event names may hold only letters, digits, `-`, `/`, `:` and `_`"})"},
        {R"({"cmd":"plugin:event|listen","args":{"event":"x","target":{"kind":"Any"}}})",
         R"({"ok":false,"error":"command plugin:event|listen missing required key handler"})"},
        {R"({"args":{}})", R"({"ok":false,"error":"read the page's call: no command name"})"},
        {R"([1])", R"({"ok":false,"error":"read the page's call: not an object"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(bridge.call(c.message), c.reply) << c.message;
}

TEST(Router, AForeignPageGetsNothing) {
    Bridge bridge;
    // Differs from the default caller of `call` in the first field alone, so the refusal comes
    // from that flag and not from the two names.
    Caller foreign{false, "main", "main"};
    EXPECT_EQ(bridge.call(R"({"cmd":"echo","args":{}})", foreign),
              R"({"ok":false,"error":"Command echo not allowed by ACL"})");
    EXPECT_EQ(bridge.call(R"({"cmd":"plugin:event|emit","args":{"event":"x"}})", foreign),
              R"({"ok":false,"error":"Command plugin:event|emit not allowed by ACL"})");
}

TEST(Router, EventPluginListensEmitsAndUnlistens) {
    Bridge bridge;
    EXPECT_EQ(bridge.call(R"({"cmd":"plugin:event|listen","args":{"event":"ping","target":{"kind":"Any"},"handler":5}})"),
              R"({"ok":true,"value":1})");
    EXPECT_EQ(bridge.call(R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})"),
              R"({"ok":true,"value":null})");
    // The emit answered null and only queued the event; the batch carries handler 5 from the
    // listen call and the id 1 which that call returned.
    EXPECT_EQ(bridge.core->events.take_delivery("main"),
              R"([{"event":"ping","handler":5,"id":1,"payload":{"n":1}}])");
    EXPECT_EQ(bridge.call(R"({"cmd":"plugin:event|unlisten","args":{"event":"ping","eventId":1}})"),
              R"({"ok":true,"value":null})");
    bridge.call(R"({"cmd":"plugin:event|emit","args":{"event":"ping"}})");
    // Holds only if the earlier take emptied the queue and the unlisten removed the listener.
    EXPECT_FALSE(bridge.core->events.take_delivery("main"));
}

TEST(Invocation, ADroppedCallIsRejectedAndAnAnswerIsGivenOnce) {
    std::vector<std::string> replies;
    {
        // Both objects die at the end of the block, `moved` first. Just one rejection may arrive,
        // so the moved-from call must stay silent.
        Invocation call("slow", Json::object(), [&](std::string envelope) { replies.push_back(envelope); });
        Invocation moved(std::move(call));
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], R"({"ok":false,"error":"command slow ended without an answer"})");
    Invocation twice("x", Json::object(), [&](std::string envelope) { replies.push_back(envelope); });
    twice.reject("first");
    twice.resolve(Json(1));
    EXPECT_EQ(replies.back(), R"({"ok":false,"error":"first"})");
    // One reply from the dropped call and one from `reject`; the later `resolve` adds none.
    EXPECT_EQ(replies.size(), 2u);
}

}  // namespace
}  // namespace cedar::webview
