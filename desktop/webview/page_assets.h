#pragma once
// The page compiled into the program: its files as Brotli streams, the script hashes
// the content security policy admits, and how a request of the page's own origin finds
// its file. Knows nothing of the product: the program hands over the table and the policy.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cedar::webview {

// "'sha256-" + Base64 of the SHA-256 digest of a script's bytes + "'": 53 characters.
struct ScriptHash {
    std::string value;
    bool operator==(const ScriptHash&) const = default;
};

// One file of the page, compiled in and never copied.
struct StoredAsset {
    std::string path;                 // "/" + its path in the build output, e.g. "/index.html"
    std::span<const uint8_t> brotli;  // one Brotli stream
    size_t plain_size = 0;
};

class PageAssetTable {
public:
    PageAssetTable() = default;
    // `page_hashes`: HTML path -> the hashes of the scripts written inside that page.
    PageAssetTable(std::vector<StoredAsset> assets, std::vector<ScriptHash> global_hashes,
                   std::map<std::string, std::vector<ScriptHash>, std::less<>> page_hashes);

    // Decodes the file at `path` (exact, case-sensitive) into a new buffer; none when
    // the path is absent or its stream does not decode to exactly its plain size.
    std::optional<std::vector<uint8_t>> get(std::string_view path) const;
    // Every file, ordered by path.
    std::span<const StoredAsset> list() const { return assets_; }
    // The hashes of every script file, then the page's own.
    std::vector<ScriptHash> hashes_for_page(std::string_view path) const;

private:
    std::vector<StoredAsset> assets_;  // sorted by path
    std::vector<ScriptHash> global_hashes_;
    std::map<std::string, std::vector<ScriptHash>, std::less<>> page_hashes_;
};

struct ServedAsset {
    std::string path;  // the table's key of the file sent
    std::string content_type;
    std::vector<uint8_t> body;
    std::optional<std::string> csp;  // the Content-Security-Policy header, for HTML pages only
};

// Answers a request of the page's own origin. `request_path` arrives percent-decoded,
// without query or fragment. A path that is not in the table gets the entry page, so
// none is answered only when the table has no entry page either. `policy` is the
// content security policy without script-src, which is added here.
std::optional<ServedAsset> serve_app_request(const PageAssetTable& table, std::string_view request_path,
                                             std::string_view policy);

}  // namespace cedar::webview
