/*
 * Finds a page file by its key, unpacks its Brotli stream and adds what is needed to serve it.
 * serve_app_request tries several keys in turn through PageAssetTable::get, and the first that
 * decodes is the answer. Its content type follows from the suffix, and an HTML page also gets the
 * policy extended with its script hashes. Lookups are binary searches, so they rely on the
 * constructor having sorted the assets.
 */
#include "desktop/webview/page_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace cedar::webview {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Exactly one stream, decoding to exactly `plain_size` bytes: trailing bytes or a size
// that differs from the table's mean the stored file is not what was packed.
std::optional<std::vector<uint8_t>> decode_brotli(std::span<const uint8_t> stream, size_t plain_size) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    std::vector<uint8_t> plain(plain_size);
    size_t available_in = stream.size();
    const uint8_t* next_in = stream.data();
    size_t available_out = plain.size();
    uint8_t* next_out = plain.data();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Success only says that the stream ended: input may remain after it, or the output may have
    // come out short. A stream longer than the buffer asks for more output instead, and fails the
    // first test.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) return std::nullopt;
    return plain;
}

std::string content_type_of(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    return "application/octet-stream";
}

// The policy has no script-src of its own: scripts are admitted from the page's origin and
// by the hashes of the scripts the table knows.
std::string policy_for_page(const PageAssetTable& table, std::string_view path, std::string_view policy) {
    std::string csp(policy);
    csp += "; script-src 'self'";
    for (const ScriptHash& hash : table.hashes_for_page(path)) csp += " " + hash.value;
    return csp;
}

}  // namespace

PageAssetTable::PageAssetTable(std::vector<StoredAsset> assets, std::vector<ScriptHash> global_hashes,
                               std::map<std::string, std::vector<ScriptHash>, std::less<>> page_hashes)
    : assets_(std::move(assets)), global_hashes_(std::move(global_hashes)), page_hashes_(std::move(page_hashes)) {
    std::ranges::sort(assets_, {}, &StoredAsset::path);
}

std::optional<std::vector<uint8_t>> PageAssetTable::get(std::string_view path) const {
    auto found = std::ranges::lower_bound(assets_, path, {}, &StoredAsset::path);
    // lower_bound gives the first path not less than the one asked for, which may be a neighbour.
    if (found == assets_.end() || found->path != path) return std::nullopt;
    return decode_brotli(found->brotli, found->plain_size);
}

std::vector<ScriptHash> PageAssetTable::hashes_for_page(std::string_view path) const {
    std::vector<ScriptHash> hashes = global_hashes_;
    if (auto page = page_hashes_.find(path); page != page_hashes_.end()) {
        hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    }
    return hashes;
}

std::optional<ServedAsset> serve_app_request(const PageAssetTable& table, std::string_view request_path,
                                             std::string_view policy) {
    // The slash is put back when the key is built, so "/" becomes empty here and then
    // "index.html".
    if (request_path.starts_with('/')) request_path.remove_prefix(1);
    const std::string path(request_path.empty() ? "index.html" : request_path);
    // A request for "/settings" tries "/settings", "/settings.html", "/settings/index.html" and
    // then "/index.html".
    const std::array candidates{path, path + ".html", path + "/index.html", std::string("index.html")};
    for (const std::string& candidate : candidates) {
        std::string key = "/" + candidate;
        std::optional<std::vector<uint8_t>> body = table.get(key);
        // A file that fails to decode is passed over just like an absent one.
        if (!body) continue;
        ServedAsset served{key, content_type_of(key), std::move(*body), std::nullopt};
        // The hashes are looked up by the key found, not the path requested, so a fallback gets
        // the entry page's own.
        if (key.ends_with(".html")) served.csp = policy_for_page(table, key, policy);
        return served;
    }
    return std::nullopt;
}

}  // namespace cedar::webview
