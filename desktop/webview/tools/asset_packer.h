#pragma once
// Turns the page's build output into the source of a compiled-in `PageAssetTable`: every
// file as one Brotli stream, the hash of every script file, and for each HTML page the
// hashes of the scripts written inside it. Runs when the program is built.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/webview/page_assets.h"

namespace cedar::webview {

struct PackedAsset {
    std::string path;  // "/" + the path below the build output folder, forward slashes
    std::vector<uint8_t> brotli;
    size_t plain_size = 0;
};

struct PackedPage {
    std::vector<PackedAsset> assets;         // ordered by path
    std::vector<ScriptHash> global_hashes;   // of the ".js" files, in path order
    std::map<std::string, std::vector<ScriptHash>, std::less<>> page_hashes;  // one per ".html" file
};

ScriptHash script_hash(std::span<const uint8_t> plain);
// The texts of the script elements written inside `html` (those without a source).
std::vector<std::string_view> inline_scripts(std::string_view html);
// A missing folder, or one without files, is an error: a table without a page would
// only show a blank window.
Result<PackedPage> pack_folder(const std::filesystem::path& folder);
// C++ source defining `cedar::webview::PageAssetTable compiled_page_assets()`.
std::string table_source(const PackedPage& page);

}  // namespace cedar::webview
