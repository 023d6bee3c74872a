/*
 * Builds the window's description from compiled-in constants and the page's asset table. The table
 * is taken by value and moved into the record, and the icon pixels are copied into a vector the
 * record owns. Designated initializers must follow the order in which the fields are declared.
 */
#include "desktop/app_context.h"

#include "desktop/window_icon.h"
#include "platform/app_dirs.h"

namespace cedar {

webview::AppContext build_app_context(webview::PageAssetTable assets) {
    return webview::AppContext{
        .identifier = kAppIdentifier,
        .package = {.name = kProductName, .version = kProductVersion},
        .window = {.label = kMainWindow, .title = kProductName, .url = "index.html", .width = 1180, .height = 820,
                   .min_width = 820, .min_height = 560},
        .content_security_policy = kContentSecurityPolicy,
        .asset_scope_folder = "view",
        .assets = std::move(assets),
        .access = webview::build_main_window_access(kVendorSite),
        .window_icon = {.size = kWindowIconSize,
                        .rgba = std::vector<uint8_t>(std::begin(kWindowIconRgba), std::end(kWindowIconRgba))},
    };
}

}  // namespace cedar
