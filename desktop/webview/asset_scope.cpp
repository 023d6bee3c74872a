#include "desktop/webview/asset_scope.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace cedar::webview {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail("no such file");
    return std::filesystem::path(resolved.get());
}

// The encoded path: what follows the host, up to a query or fragment.
Result<std::string_view> encoded_path_of(std::string_view url) {
    std::string prefix = std::string(kAssetOrigin) + "/";
    if (!url.starts_with(prefix)) return fail("not an asset URL");
    std::string_view rest = url.substr(prefix.size());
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

Result<std::filesystem::path> resolve_scoped_file(std::string_view url, const std::filesystem::path& scope_root) {
    std::string path = TRY(percent_decode(TRY(encoded_path_of(url))));
    if (path.empty() || path.front() != '/') return fail("not an absolute path");
    std::filesystem::path root = TRY(real_path(scope_root));
    std::filesystem::path file = TRY(real_path(path));
    std::string root_text = root.string() + "/";
    if (!file.string().starts_with(root_text)) return fail("outside the served folder");
    struct stat info {};
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a file");
    return file;
}

}  // namespace cedar::webview
