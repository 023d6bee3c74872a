// The application's life on GTK: single instance, the window on first activation, the
// setup step, the event loop, and the exit.

#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <utility>

#include "desktop/webview/plugins/dialog.h"
#include "desktop/webview/plugins/event_plugin.h"
#include "desktop/webview/plugins/opener.h"
#include "desktop/webview/runtime.h"
#include "desktop/webview/web_view.h"

namespace cedar::webview {
namespace {

// Null until run_app sets it. GTK callbacks and posted work find their state here through
// runtime(), so it is released from its unique_ptr and outlives the event loop.
Runtime* the_runtime = nullptr;

gboolean run_posted(gpointer data) {
    // Takes back the function post_to_window allocated. Removing the source after this one run
    // keeps it from being freed twice.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
    return G_SOURCE_REMOVE;
}

void deliver_events() {
    Runtime* rt = runtime();
    if (rt == nullptr || rt->view == nullptr) return;
    deliver_pending_events(*rt);
}

// Runs for this process's own start and again whenever a later instance is launched; `activated`
// tells the two apart.
void on_activate(GtkApplication*, gpointer) {
    Runtime& rt = *runtime();
    if (rt.activated) {
        if (rt.hooks.on_second_instance) rt.hooks.on_second_instance(rt.handle);
        return;
    }
    rt.activated = true;
    // The order matters: the setup hook can already use the window, and the page loads last, so
    // its first calls find what setup prepared.
    create_main_window(rt);
    if (rt.hooks.setup) rt.hooks.setup(rt.handle);
    load_start_page(rt);
}

// A termination request (a logout, `kill`) closes the window like the user would, so the
// exit handler runs and the page's storage is written out.
gboolean on_quit_signal(gpointer) {
    Runtime* rt = runtime();
    if (rt->window != nullptr) {
        gtk_window_close(rt->window);
    } else {
        // With no window there is nothing to close, so the loop is ended directly.
        g_application_quit(G_APPLICATION(rt->application));
    }
    return G_SOURCE_CONTINUE;
}

// The core and the router read from `context` and `hooks`, so both are built before those are
// moved into the Runtime. The core's wake function posts deliver_events, which brings an emit on
// any thread over to the window's thread.
std::unique_ptr<Runtime> build_runtime(AppContext context, AppHooks hooks, RunOptions options) {
    auto core = std::make_shared<AppCore>(context.identifier, context.package,
                                          [] { post_to_window(deliver_events); }, open_with_system_handler);
    AppHandle handle(core);
    Router router(context.access, handle, hooks.commands);
    add_event_plugin(router);
    add_dialog_plugin(router);
    add_opener_plugin(router);
    auto rt = std::unique_ptr<Runtime>(new Runtime{
        .context = std::move(context),
        .hooks = std::move(hooks),
        .options = options,
        .core = std::move(core),
        .handle = handle,
        .router = std::move(router),
        .asset_root = std::nullopt,
    });
    // Reads the folder name from rt->context, since `context` has been moved from. Without a local
    // folder, asset_root stays empty.
    if (auto local = handle.local_app_folder()) rt->asset_root = *local / rt->context.asset_scope_folder;
    return rt;
}

}  // namespace

Runtime* runtime() { return the_runtime; }

Caller caller_of(const Runtime& rt) {
    const char* uri = rt.view != nullptr ? webkit_web_view_get_uri(rt.view) : nullptr;
    std::string_view shown = uri != nullptr ? uri : "";
    // The slash ends the host, so a longer host that merely begins with the same text does not
    // count. No view or no address gives an empty string, and so false.
    bool app_origin = shown.starts_with(std::string(kAppOrigin) + "/");
    return Caller{.app_origin = app_origin, .window_label = rt.context.window.label,
                  .webview_label = rt.context.window.label};
}

// May be called from any thread and returns before the work runs, even on the window's thread.
// Default priority puts the work ahead of ordinary idle work, and pieces posted one after another
// run in that order.
void post_to_window(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), nullptr);
}

bool display_available() { return gtk_init_check(nullptr, nullptr); }

void focus_window(std::string_view label) {
    Runtime* rt = runtime();
    if (rt == nullptr || rt->window == nullptr || label != rt->context.window.label) return;
    GtkWidget* widget = GTK_WIDGET(rt->window);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gtk_widget_get_visible(widget) || gdk_window == nullptr) return;
    // Presenting would bring a minimised window back up, so it is left as it is, like a hidden
    // one.
    if ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
    gtk_window_present(rt->window);
}

Result<int> run_app(AppContext context, AppHooks hooks, RunOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    // Copied first, because the next line moves `context` away.
    std::string identifier = context.identifier;
    the_runtime = build_runtime(std::move(context), std::move(hooks), options).release();
    GtkApplication* app = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    the_runtime->application = app;
    GError* error = nullptr;
    // Registering before the run reveals whether another instance owns the identifier, so a second
    // process leaves without connecting handlers, making a window or calling on_exit.
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::string text = error->message;
        g_error_free(error);
        return fail("register the application: " + text);
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // Another instance runs: it gets an activation, and this process ends quietly.
        g_application_run(G_APPLICATION(app), 0, nullptr);
        return 0;
    }
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    // The loop has ended by now, so work posted from this hook is not run by it.
    if (the_runtime->hooks.on_exit) the_runtime->hooks.on_exit(the_runtime->handle);
    return status;
}

}  // namespace cedar::webview
