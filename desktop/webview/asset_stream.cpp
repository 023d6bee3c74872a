/*
 * Turns an asset URL into what WebKit needs for an answer: a paced stream, its length and a
 * content type. open_scoped_file does the checking and opening; if it fails, no stream is made.
 */
#include "desktop/webview/asset_stream.h"

#include "desktop/webview/asset_scope.h"

namespace cedar::webview {
namespace {

// Goes by the name's extension alone, in either case: "3.PNG" becomes ".png" and gives image/png.
// The results are string literals, so AssetStream can keep the bare pointer.
const char* image_content_type(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".webp") return "image/webp";
    if (ext == ".gif") return "image/gif";
    if (ext == ".bmp") return "image/bmp";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

}  // namespace

Result<AssetStream> open_asset_stream(std::string_view url, const std::filesystem::path& scope_root,
                                      AwaitReader await_reader) {
    ScopedFile file = TRY(open_scoped_file(url, scope_root));
    // The stream takes the descriptor and closes it when WebKit lets the stream go.
    GInputStream* stream = inline_read_stream_new(file.opened.handle.release(), std::move(await_reader));
    return AssetStream{std::unique_ptr<GInputStream, GObjectUnref>(stream), static_cast<gint64>(file.opened.size),
                       image_content_type(file.path)};
}

}  // namespace cedar::webview
