// The app scheme serves the compiled-in page; the local-file scheme serves files from the
// one folder in scope, to the app's own page only.

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/webview/asset_scope.h"
#include "desktop/webview/asset_stream.h"
#include "desktop/webview/web_view.h"

namespace cedar::webview {
namespace {

void finish_refused(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

using Headers = std::vector<std::pair<const char*, std::string>>;

void finish_with(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const char* content_type,
                 const Headers& headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The path of "app://localhost/<path>?…#…", percent-decoded; none for another host.
std::optional<std::string> app_request_path(std::string_view uri) {
    std::string prefix = std::string(kAppOrigin);
    if (!uri.starts_with(prefix)) return std::nullopt;
    std::string_view rest = uri.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto decoded = percent_decode(rest);
    if (!decoded) return std::nullopt;
    return *decoded;
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    Runtime& rt = *static_cast<Runtime*>(data);
    auto path = app_request_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) return finish_refused(request, G_IO_ERROR_NOT_FOUND, "not found");
    auto served = serve_app_request(rt.context.assets, *path, rt.context.content_security_policy);
    if (!served) return finish_refused(request, G_IO_ERROR_NOT_FOUND, "not found");
    Headers headers;
    if (served->csp) headers.emplace_back("Content-Security-Policy", *served->csp);
    GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    finish_with(request, stream, static_cast<gint64>(served->body.size()), served->content_type.c_str(), headers);
    g_object_unref(stream);
}

// The cheapest question the web process answers, whether "Copy" may run: its answer comes
// back once the web process has taken in every message the view sent before it.
void await_web_process(WebKitWebView* view, std::function<void()> taken) {
    auto* held = new std::function<void()>(std::move(taken));
    auto answered = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> taken(static_cast<std::function<void()>*>(data));
        // Whatever the answer, even an error once the page is gone, the messages before it were taken in.
        webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*taken)();
    };
    webkit_web_view_can_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY, nullptr, answered, held);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    Runtime& rt = *static_cast<Runtime*>(data);
    bool from_app_page = webkit_uri_scheme_request_get_web_view(request) == rt.view && caller_of(rt).app_origin;
    if (!from_app_page || !rt.asset_root) return finish_refused(request, G_IO_ERROR_PERMISSION_DENIED, "refused");
    WebKitWebView* view = rt.view;
    auto file = open_asset_stream(webkit_uri_scheme_request_get_uri(request), *rt.asset_root,
                                  [view](std::function<void()> taken) { await_web_process(view, std::move(taken)); });
    if (!file) return finish_refused(request, G_IO_ERROR_PERMISSION_DENIED, file.error().message());
    // A name in the folder may stand for other bytes later, so nothing may be cached.
    finish_with(request, file->stream.get(), file->length, file->content_type, {{"Cache-Control", "no-store"}});
}

}  // namespace

void register_schemes(Runtime& rt) {
    std::string app(kAppScheme), asset(kAssetScheme);
    webkit_web_context_register_uri_scheme(rt.web_context, app.c_str(), serve_app, &rt, nullptr);
    webkit_web_context_register_uri_scheme(rt.web_context, asset.c_str(), serve_asset, &rt, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(rt.web_context);
    // Secure, so the page is a secure context (module scripts, the clipboard) and may show
    // the local files without mixed-content blocking; CORS-enabled, so module scripts load.
    for (const std::string& scheme : {app, asset}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

}  // namespace cedar::webview
