#pragma once
// The local-file scheme: the page names a file by its whole path, percent-encoded as one
// component ("asset://localhost/%2Fhome%2Fu%2F…%2Fview%2F3.png"), and gets it only when it
// really lies inside the one folder the scheme serves.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace cedar::webview {

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// "asset://localhost/" + the path percent-encoded as one component.
std::string asset_url(std::string_view path);

// Strict percent-decoding: "%" must be followed by two hex digits; a decoded NUL is refused.
Result<std::string> percent_decode(std::string_view text);

// The file an asset URL names, when it lies inside `scope_root` once every link and ".."
// is resolved, and is a regular file. Anything else is an error (the scheme answers it
// with a refusal and no body).
Result<std::filesystem::path> resolve_scoped_file(std::string_view url, const std::filesystem::path& scope_root);

}  // namespace cedar::webview
