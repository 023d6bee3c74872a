// The command bridge over WebKit: the page's messages arrive on a script message handler
// with a reply; answers and events go back as JSON text.

#include <string>

#include "desktop/webview/web_view.h"

namespace cedar::webview {
namespace {

constexpr const char* kHandlerName = "cedar";
constexpr const char* kDeliverFunction = "window.__CEDAR_INTERNALS__.deliver(batch)";

// The context every answer's value is made in: created once on the window's thread and
// kept for the process's life. A message's own context is WebKit's shared one, which it
// drops after some seconds without page traffic; an answer that held it past that (an
// open file dialog, a message box) would release the last reference and tear the script
// engine down under the window.
JSCContext* reply_context() {
    static JSCContext* const context = jsc_context_new();
    return context;
}

// Answers on the window's thread, whichever thread the command finished on. The send is
// called exactly once, so the reply is let go there, on the window's thread, too.
Invocation::Send reply_sender(WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    return [reply](std::string envelope) {
        post_to_window([reply, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(reply_context(), envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
        });
    };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    Runtime& rt = *static_cast<Runtime*>(data);
    Invocation::Send send = reply_sender(reply);
    if (!jsc_value_is_string(message)) {
        Invocation("", Json(), std::move(send)).reject("the page's call is not text");
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    auto call = parse_call(text);
    g_free(text);
    if (!call) {
        Invocation("", Json(), std::move(send)).reject(call.error().to_string());
        return TRUE;
    }
    rt.router.route(Invocation(std::move(call->command), std::move(call->args), std::move(send)), caller_of(rt));
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has none of the old one's callbacks: its listeners go with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Runtime*>(data)->core->events.forget_listeners();
}

}  // namespace

void connect_script_bridge(Runtime& rt, WebKitUserContentManager* content) {
    g_signal_connect(content, "script-message-with-reply-received::cedar", G_CALLBACK(on_message), &rt);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
}

void watch_page_loads(Runtime& rt) {
    g_signal_connect(rt.view, "load-changed", G_CALLBACK(on_load_changed), &rt);
}

void deliver_pending_events(Runtime& rt) {
    auto batch = rt.core->events.take_delivery(rt.context.window.label);
    // Only the app's own page has listeners worth feeding.
    if (!batch || !caller_of(rt).app_origin) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "batch", "s", batch->c_str());
    webkit_web_view_call_async_javascript_function(rt.view, kDeliverFunction, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace cedar::webview
