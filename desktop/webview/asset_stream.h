#pragma once
// A file as the local-file scheme hands it to WebKit: a stream over the descriptor opened
// beneath the served folder, with its length, so no file is ever read whole.

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/webview/inline_read_stream.h"

namespace cedar::webview {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct AssetStream {
    std::unique_ptr<GInputStream, GObjectUnref> stream;
    gint64 length = 0;
    const char* content_type = "";
};

// The file an asset URL names inside `scope_root` (see open_scoped_file), as a stream
// paced by `await_reader` (see inline_read_stream.h).
Result<AssetStream> open_asset_stream(std::string_view url, const std::filesystem::path& scope_root,
                                      AwaitReader await_reader);

}  // namespace cedar::webview
