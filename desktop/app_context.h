#pragma once
// The compiled-in description of the program that the window is built from: identity,
// the window `main`, the content security policy, the preview folder the page may show,
// the page itself, the page's permissions and the window icon.

#include "desktop/webview/app.h"

namespace cedar {

inline constexpr const char* kProductName = "Cedarlume Edit";
inline constexpr const char* kProductVersion = "0.7.0";
// The vendor's web site: the page's site link and the only address the page may open.
inline constexpr const char* kVendorSite = "https://cedarlume.com";
inline constexpr const char* kMainWindow = "main";

// Scripts and everything else only from the page itself; pictures also from the
// local-file scheme and data: addresses; inline styles allowed.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' asset: asset://localhost data:; style-src 'self' 'unsafe-inline'";

webview::AppContext build_app_context(webview::PageAssetTable assets);

}  // namespace cedar
