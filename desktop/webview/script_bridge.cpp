// The command bridge over WebKit: the page's messages arrive on a script message handler
// with a reply; answers and events go back as JSON text.

#include <memory>
#include <string>

#include "desktop/webview/web_view.h"

namespace cedar::webview {
namespace {

constexpr const char* kHandlerName = "cedar";
constexpr const char* kDeliverFunction = "window.__CEDAR_INTERNALS__.deliver(batch)";

// WebKit reads an answer's value in the script context it was made in, and expects that to
// be its own: the context it makes the page's messages in, which it keeps while the page
// talks and lets go after ten seconds of quiet. A value made in a second, long-lived context
// of ours corrupted memory as WebKit read it, and a burst of calls took the window down;
// holding WebKit's context past its release made an answer's unref the one that tore it
// down. So the bridge keeps the context of the page's latest message only while WebKit
// surely keeps it too, and an answer given later first asks WebKit for a value, made in the
// context WebKit has then.
constexpr guint kKeepContextMs = 4000;

// The context of the page's latest message, kept for kKeepContextMs after it (window thread
// only). Its timer runs at default priority, before WebKit's own release at a lower one.
class LatestContext {
public:
    void note(JSCContext* context) {
        last_note_us_ = g_get_monotonic_time();
        if (context != context_) {
            if (context_ != nullptr) g_object_unref(context_);
            context_ = JSC_CONTEXT(g_object_ref(context));
        }
        if (timer_ == 0) timer_ = g_timeout_add(kKeepContextMs, on_timer, this);
    }

    // Null once let go.
    JSCContext* get() const { return context_; }

private:
    static gboolean on_timer(gpointer data) {
        auto& self = *static_cast<LatestContext*>(data);
        gint64 quiet_ms = (g_get_monotonic_time() - self.last_note_us_) / 1000;
        if (quiet_ms < kKeepContextMs) {
            self.timer_ = g_timeout_add(kKeepContextMs - static_cast<guint>(quiet_ms), on_timer, data);
            return G_SOURCE_REMOVE;
        }
        g_object_unref(self.context_);
        self.context_ = nullptr;
        self.timer_ = 0;
        return G_SOURCE_REMOVE;
    }

    JSCContext* context_ = nullptr;
    gint64 last_note_us_ = 0;
    guint timer_ = 0;
};

LatestContext& latest_context() {
    static LatestContext latest;
    return latest;
}

void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
}

struct LateAnswer {
    WebKitScriptMessageReply* reply;
    std::string envelope;
};

void on_fresh_value(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<LateAnswer> late(static_cast<LateAnswer*>(data));
    JSCValue* fresh = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (fresh == nullptr) {
        // The page that asked is gone; WebKit answers the call by itself.
        webkit_script_message_reply_unref(late->reply);
        return;
    }
    latest_context().note(jsc_value_get_context(fresh));
    answer(late->reply, jsc_value_get_context(fresh), late->envelope);
    g_object_unref(fresh);
}

void send_answer(WebKitWebView* view, WebKitScriptMessageReply* reply, std::string envelope) {
    if (JSCContext* context = latest_context().get()) return answer(reply, context, envelope);
    webkit_web_view_evaluate_javascript(view, "null", -1, nullptr, nullptr, nullptr, on_fresh_value,
                                        new LateAnswer{reply, std::move(envelope)});
}

// Answers on the window's thread, whichever thread the command finished on. The send is
// called exactly once, so the reply is let go there, on the window's thread, too.
Invocation::Send reply_sender(WebKitWebView* view, WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    return [view, reply](std::string envelope) {
        post_to_window([view, reply, envelope = std::move(envelope)]() mutable {
            send_answer(view, reply, std::move(envelope));
        });
    };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    Runtime& rt = *static_cast<Runtime*>(data);
    latest_context().note(jsc_value_get_context(message));
    Invocation::Send send = reply_sender(rt.view, reply);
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
