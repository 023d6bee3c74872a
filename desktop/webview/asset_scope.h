#pragma once
// The local-file scheme: the page names a file by its whole path, percent-encoded as one
// component ("asset://localhost/%2Fhome%2Fu%2F…%2Fview%2F3.png"), and gets it only when it
// really lies inside the one folder the scheme serves.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/beneath.h"

namespace cedar::webview {

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// "asset://localhost/" + the path percent-encoded as one component.
std::string asset_url(std::string_view path);

// Strict percent-decoding: "%" must be followed by two hex digits; a decoded NUL is refused.
Result<std::string> percent_decode(std::string_view text);

struct ScopedFile {
    std::filesystem::path path;  // as the URL names it
    OpenedFile opened;
};

// The file an asset URL names, opened to read when it is a regular file inside
// `scope_root`: the name is resolved beneath the folder in the same step that opens it,
// so no link, "..", or link swapped in meanwhile can lead outside. Anything else is an
// error (the scheme answers it with a refusal and no body).
Result<ScopedFile> open_scoped_file(std::string_view url, const std::filesystem::path& scope_root);

}  // namespace cedar::webview
