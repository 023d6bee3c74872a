/*
 * Answers two page commands with JSON or an error text. One reports how the running package
 * compares with the service's manifest, the other passes an address to the system's default
 * handler after testing its prefix.
 */
#include "desktop/update/update_commands.h"

#include "desktop/command_args.h"
#include "desktop/update/update_check.h"
#include "telemetry/http_client.h"

namespace cedar {

Result<OrderedJson> check_updates(const webview::CallArgs&, const webview::AppHandle& app) {
    UpdateInfo info = TRY(check_for_update(api_base(), app.package().version));
    return info.to_json();
}

Result<OrderedJson> open_update_url(const webview::CallArgs& args, const webview::AppHandle& app) {
    UrlArgs request = TRY(read_open_update_url_args(args));
    // The prefix is tested byte for byte: "HTTPS://" and plain http are refused alike.
    if (!request.url.starts_with("https://")) return fail("refusing to open a non-https url");
    auto opened = app.open_with_default_handler(request.url);
    if (!opened) return fail("could not open the browser: " + opened.error().message());
    // A null value: success has nothing to report.
    return OrderedJson();
}

}  // namespace cedar
