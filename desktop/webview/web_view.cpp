/*
 * Builds the GTK window and the WebKitGTK view inside it, and decides where the page may navigate.
 * create_main_window makes the web context first, then the view on it, then the window around the
 * view, and stores each in the Runtime for later steps and signal handlers. The handlers receive a
 * plain pointer to that Runtime, so it must outlive the context and the view. Loading is a
 * separate step, as load_start_page needs the stored view.
 */
#include "desktop/webview/web_view.h"

#include <string>

#include "desktop/webview/init_script.h"
#include "desktop/webview/plugins/opener.h"
#include "desktop/webview/render_policy.h"

namespace cedar::webview {
namespace {

// The caller owns the returned reference. Without a local folder the manager is ephemeral: the
// view still works, but nothing the page stores survives a restart.
WebKitWebsiteDataManager* data_manager_for(const Runtime& rt) {
    auto local = rt.handle.local_app_folder();
    if (!local) return webkit_website_data_manager_new_ephemeral();
    // Local storage lives here, so the page finds its settings again after a restart.
    std::string data = (*local / "webview" / "data").string();
    std::string cache = (*local / "webview" / "cache").string();
    return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
}

// The slash is part of the test: without it, a longer host name that merely begins with the
// origin's text would match too.
bool is_app_uri(std::string_view uri) { return uri.starts_with(std::string(kAppOrigin) + "/"); }

// Links to the web leave through the opener, under its scope; nothing else leaves.
void hand_to_opener(Runtime& rt, WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // Only a clicked link goes on to the opener. A redirect or a navigation started by script
    // returns here, and on_decide_policy then drops it.
    if (uri == nullptr || webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        return;
    }
    (void)open_url_in_scope(rt, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    Runtime& rt = *static_cast<Runtime*>(data);
    // FALSE leaves the decision to WebKit's default handling. Responses must be sorted out before
    // the cast below, which fits only the navigation and new-window types.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A new window is refused even for an application address, because the type has to be a plain
    // navigation.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Another address, in the window or in a frame, or a new window: refused.
    hand_to_opener(rt, action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returning null tells WebKit that no new view was made, so a script's request for a window yields
// none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Automation drives the one existing view instead of a new one. `view` is read when the signal
// fires, so it may be set after the handler is connected.
GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return GTK_WIDGET(static_cast<Runtime*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    Runtime& rt = *static_cast<Runtime*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, rt.context.package.name.c_str());
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference by now; this gives back the one from `new`.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

WebKitWebContext* create_web_context(Runtime& rt) {
    WebKitWebsiteDataManager* manager = data_manager_for(rt);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (rt.options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &rt);
    }
    return context;
}

WebKitUserContentManager* create_content_manager(Runtime& rt) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The pattern keeps the script to pages of the application's origin, and the injection flags
    // below limit it to the top frame, before the page's own scripts run.
    std::string allowed = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    std::string source = init_script(rt.context.window.label);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    connect_script_bridge(rt, content);
    return content;
}

WebKitSettings* create_settings() {
    // The page's script never reads the clipboard: what the page copies goes out on a click.
    return webkit_settings_new_with_settings("javascript-can-access-clipboard", FALSE, "enable-developer-extras",
                                             FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
}

WebKitWebView* create_view(Runtime& rt) {
    WebKitUserContentManager* content = create_content_manager(rt);
    WebKitSettings* settings = create_settings();
    if (!view_composites(rt.options.automation)) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // WebKit fixes the context, the content manager and the automation flag at construction, so
    // they cannot be set on a finished view. The view takes its own references, hence the two
    // unrefs that follow.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.web_context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", rt.options.automation, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &rt);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &rt);
    refuse_browser_habits(view);
    return view;
}

void set_window_icon(GtkWindow* window, const Icon& icon) {
    // A 32-pixel icon must hold exactly 32 * 32 * 4 = 4096 bytes; with any other length GDK could
    // read past the end, so no icon is set. The cast comes first so that the product is not
    // computed in int.
    if (icon.size <= 0 || icon.rgba.size() != static_cast<size_t>(icon.size) * icon.size * 4) return;
    // The pixbuf borrows the pixels without copying them, and the window keeps the pixbuf, so
    // `icon.rgba` must stay alive and unchanged while the window uses it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size,
                                                 icon.size, icon.size * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace

void create_main_window(Runtime& rt) {
    const WindowConfig& config = rt.context.window;
    // The context has to exist before the schemes are registered and before create_view, which
    // passes it to the new view.
    rt.web_context = create_web_context(rt);
    register_schemes(rt);
    rt.view = create_view(rt);
    watch_page_loads(rt);
    rt.window = GTK_WINDOW(gtk_application_window_new(rt.application));
    gtk_window_set_title(rt.window, config.title.c_str());
    gtk_window_set_default_size(rt.window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // The mask makes GTK read only the two minimum fields and ignore the zeroes in the rest.
    gtk_window_set_geometry_hints(rt.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    set_window_icon(rt.window, rt.context.window_icon);
    gtk_container_add(GTK_CONTAINER(rt.window), GTK_WIDGET(rt.view));
    connect_drag_and_drop(rt);
    gtk_widget_show_all(GTK_WIDGET(rt.window));
}

void load_start_page(Runtime& rt) {
    // The slash is added here, so a `url` of "index.html" gives the origin plus "/index.html", an
    // address that is_app_uri accepts.
    std::string uri = std::string(kAppOrigin) + "/" + rt.context.window.url;
    webkit_web_view_load_uri(rt.view, uri.c_str());
}

}  // namespace cedar::webview
