/*
 * Translates between file paths and asset URLs, and opens the file a URL names. open_scoped_file
 * cuts the encoded path out of the URL, decodes it, takes the part below the served folder and
 * opens that part beneath the folder. Each stage returns its failure through TRY, so a malformed
 * URL never gets as far as an open. The text checks only find the relative name; open_beneath
 * decides what it may reach.
 */
#include "desktop/webview/asset_scope.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

namespace cedar::webview {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The same set encodeURIComponent leaves bare, so asset_url and the page's convertFileSrc spell a
// path alike.
bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

std::optional<std::string> real_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// The part of `path` below `root`, spelled as the folder is named or as its real path
// (the page names previews as the workers wrote them). Whatever it holds, ".." or links,
// is left for the open beneath the folder to judge.
Result<std::string_view> below(std::string_view path, const std::filesystem::path& root) {
    for (const std::optional<std::string>& spelling : {std::optional(root.string()), real_path(root)}) {
        if (!spelling) continue;
        // The slash keeps siblings out: with root /u/view, /u/view2/3.png does not match, while
        // /u/view/3.png gives 3.png.
        std::string prefix = *spelling + "/";
        if (path.starts_with(prefix)) return path.substr(prefix.size());
    }
    return fail("outside the served folder");
}

// The encoded path: what follows the host, up to a query or fragment.
Result<std::string_view> encoded_path_of(std::string_view url) {
    std::string prefix = std::string(kAssetOrigin) + "/";
    if (!url.starts_with(prefix)) return fail("not an asset URL");
    std::string_view rest = url.substr(prefix.size());
    // The cut comes before decoding, so a "?" that belongs to a file name, sent as %3F, survives.
    return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

std::string asset_url(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = std::string(kAssetOrigin) + "/";
    for (unsigned char c : path) {
        if (is_unreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

Result<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: "%2" has size 2, so i + 2 reaches the end and fails, while
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (i + 2 >= text.size()) return fail("bad percent escape");
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return fail("bad percent escape");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (out.find('\0') != std::string::npos) return fail("a path cannot hold a NUL byte");
    return out;
}

Result<ScopedFile> open_scoped_file(std::string_view url, const std::filesystem::path& scope_root) {
    std::string path = TRY(percent_decode(TRY(encoded_path_of(url))));
    if (path.empty() || path.front() != '/') return fail("not an absolute path");
    // `relative` points into `path`, which must stay unchanged until the open is done.
    std::string_view relative = TRY(below(path, scope_root));
    OpenedFile opened = TRY(open_beneath(scope_root, relative));
    return ScopedFile{std::filesystem::path(path), std::move(opened)};
}

}  // namespace cedar::webview
