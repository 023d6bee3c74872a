#pragma once
// The page built from ui/, compiled into the program by the build.

#include "desktop/webview/page_assets.h"

namespace cedar::webview {

// The table made from the page's build output when the program was built.
PageAssetTable compiled_page_assets();

}  // namespace cedar::webview
