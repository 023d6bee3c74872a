/*
 * Two ways in, the page's open command and a link handed over by the window, meet in one scope
 * check before GIO launches the default handler. The command arrives already granted, with its
 * scope in the router's context; the link path asks the access table itself under the same command
 * name, so one grant governs both. A failure travels back as text, which the command turns into a
 * rejection of the call.
 */
#include "desktop/webview/plugins/opener.h"

#include <gio/gio.h>

#include <optional>

#include "common/json_read.h"
#include "desktop/webview/runtime.h"

namespace cedar::webview {
namespace {

constexpr std::string_view kOpenUrl = "plugin:opener|open_url";

Result<std::string> uri_for(const std::string& path_or_url) {
    if (path_or_url.empty() || path_or_url.front() != '/') return path_or_url;
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path_or_url.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return fail(text);
    }
    std::string result = uri;
    g_free(uri);
    return result;
}

Result<void> open_in_scope(const ScopeLists* scope, std::string_view url, std::optional<std::string_view> program) {
    // A grant that carries no scope opens nothing: null means refuse, not unrestricted.
    if (scope == nullptr) return fail("Not allowed to open url " + std::string(url));
    TRY(check_open_url(*scope, url, program));
    return open_with_system_handler(std::string(url));
}

}  // namespace

Result<void> open_with_system_handler(const std::string& path_or_url) {
    std::string uri = TRY(uri_for(path_or_url));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string text = error->message;
        g_error_free(error);
        return fail(text);
    }
    return {};
}

void add_opener_plugin(Router& router) {
    router.add_plugin_command(std::string(kOpenUrl), [](Invocation& call, const PluginContext& context) {
        auto url = read_argument<std::string>(call.args(), kOpenUrl, "url");
        auto with = read_argument<std::optional<std::string>>(call.args(), kOpenUrl, "with");
        if (!url || !with) return call.reject((url ? with.error() : url.error()).message());
        std::optional<std::string_view> program;
        // The first star opens the Result, the second the optional inside it; without a value the
        // check runs with no program.
        if (*with) program = **with;
        auto opened = open_in_scope(context.scope, *url, program);
        if (opened) return call.resolve(Json());
        call.reject(opened.error().message());
    });
}

Result<void> open_url_in_scope(Runtime& rt, std::string_view url) {
    auto decision = decide(rt.context.access, kOpenUrl, caller_of(rt));
    if (!decision) return fail(decision.error());
    return open_in_scope(decision->scope, url, std::nullopt);
}

}  // namespace cedar::webview
