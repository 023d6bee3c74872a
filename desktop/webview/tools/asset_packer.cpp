/*
 * Reads a folder of built page files, compresses each with Brotli, hashes the scripts and prints
 * the result as C++ source. pack_folder takes the sorted list from files_below and hands the files
 * one by one to pack_file, which returns the asset and adds script hashes to the PackedPage it was
 * given. table_source then works from that PackedPage alone, without going back to the files. The
 * sorted order carries through to the array names and hash lists.
 */
#include "desktop/webview/tools/asset_packer.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "common/utf8.h"
#include "platform/files.h"

namespace cedar::webview {

namespace {

// Each stream declares a 4 MiB window: more than any file of the page needs, and what a
// decoder has to reserve to read it.
constexpr int kWindowBits = 22;

Result<std::vector<uint8_t>> compress(std::span<const uint8_t> plain) {
    std::vector<uint8_t> stream(BrotliEncoderMaxCompressedSize(plain.size()));
    size_t size = stream.size();
    // `size` goes in as the capacity of the buffer and comes out as the length of the stream,
    // which is why the vector is cut afterwards. Brotli's bound is 0 when the input is too large
    // for it to compute one.
    if (size == 0 || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, BROTLI_MODE_GENERIC, plain.size(),
                                            plain.data(), &size, stream.data())) {
        return fail("Brotli could not compress " + std::to_string(plain.size()) + " bytes");
    }
    stream.resize(size);
    return stream;
}

// Maps byte to byte, so an offset in the result is the same offset in `text`; inline_scripts
// depends on that. The unsigned char parameter matters because tolower is undefined for negative
// values other than EOF.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Whether an opening tag names a script file ("data-src" and the like do not count).
bool has_source(std::string_view tag) {
    constexpr std::string_view kSpace = " \t\n\r\f";
    // Expects a lower-cased tag. In `<script src = "a.js">` the match is at 8, a space precedes it
    // and the next non-space after it is `=`, so it counts. In `data-src` the character before the
    // match is `-`, so the search goes on.
    for (size_t at = tag.find("src"); at != std::string_view::npos; at = tag.find("src", at + 1)) {
        size_t after = tag.find_first_not_of(kSpace, at + 3);
        bool attribute = at > 0 && kSpace.find(tag[at - 1]) != std::string_view::npos;
        if (attribute && after != std::string_view::npos && tag[after] == '=') return true;
    }
    return false;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every regular file below `folder`, as paths relative to it, in byte order of their
// forward-slash form so that the same output always packs to the same source.
Result<std::vector<std::string>> files_below(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return fail("the folder `" + path_to_text(folder) + "` does not exist");
    }
    std::vector<std::string> files;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    // A failed step ends the loop through `error` instead of throwing, and the check below then
    // rejects the whole listing rather than packing part of it.
    for (; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path().lexically_relative(folder).generic_string());
    }
    if (error) return fail("could not list `" + path_to_text(folder) + "`: " + error.message());
    if (files.empty()) return fail("the folder `" + path_to_text(folder) + "` holds no files");
    std::ranges::sort(files);
    return files;
}

Result<PackedAsset> pack_file(const std::filesystem::path& folder, const std::string& relative, PackedPage& page) {
    std::vector<uint8_t> plain = TRY(read_file_bytes(folder / relative));
    PackedAsset asset{"/" + relative, TRY_CTX(compress(plain), "pack " + relative), plain.size()};
    // Script files share one list for the whole table, while inline scripts are kept under the
    // page that holds them.
    if (asset.path.ends_with(".js")) page.global_hashes.push_back(script_hash(plain));
    if (asset.path.ends_with(".html")) {
        // operator[] creates the entry even when the page has no inline script, so every ".html"
        // file gets a row, if need be with an empty list.
        std::vector<ScriptHash>& hashes = page.page_hashes[asset.path];
        for (std::string_view script : inline_scripts(text_of(plain))) hashes.push_back(script_hash(bytes_of(script)));
    }
    return asset;
}

// A C++ string literal; octal escapes, because a hex escape would swallow following digits.
std::string cpp_literal(std::string_view text) {
    std::string literal = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            // Room for the backslash, three digits and the terminator; the largest byte gives
            // \377. The digits are padded to three so that a newline followed by "1" becomes
            // \0121, which C++ reads as \012 and then "1".
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            literal += escape;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

std::string byte_array(const std::string& name, std::span<const uint8_t> bytes) {
    std::string out = "const uint8_t " + name + "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x,", bytes[i]);
        out += (i % 16 == 0 ? "\n    " : " ") + std::string(byte);
    }
    return out + "\n};\n";
}

// Two hashes a and b give {{"a"}, {"b"}}, and an empty list gives {}.
std::string hash_list(const std::vector<ScriptHash>& hashes) {
    std::string out = "{";
    for (size_t i = 0; i < hashes.size(); ++i) {
        out.append(i == 0 ? "{" : ", {").append(cpp_literal(hashes[i].value)).append("}");
    }
    return out + "}";
}

}  // namespace

ScriptHash script_hash(std::span<const uint8_t> plain) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_Digest(plain.data(), plain.size(), digest.data(), &digest_size, EVP_sha256(), nullptr);
    // Base64 needs four characters for each started group of three bytes, plus the null that
    // EVP_EncodeBlock appends. A SHA-256 digest of 32 bytes makes 11 groups, so `length` is 44.
    // The single quotes added below belong to the value, as a Content-Security-Policy writes a
    // hash source.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
    return {"'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'"};
}

// Searches a lower-cased copy but cuts from `html` itself, because a hash has to cover the
// script's exact bytes. The returned views point into `html`, so its buffer must outlive them. For
// `<script>a()</script>`, `body` is 7 and `close` is 11, which cuts 3 characters from offset 8.
std::vector<std::string_view> inline_scripts(std::string_view html) {
    const std::string lower = lower_ascii(html);
    std::vector<std::string_view> scripts;
    for (size_t open = lower.find("<script"); open != std::string::npos; open = lower.find("<script", open + 1)) {
        size_t body = lower.find('>', open);
        // With no `>` found, `body` is npos and this search gives npos as well, so the test below
        // covers both cases.
        size_t close = lower.find("</script", body);
        if (body == std::string::npos || close == std::string::npos) break;
        if (has_source(std::string_view(lower).substr(open, body - open))) continue;
        scripts.push_back(html.substr(body + 1, close - body - 1));
    }
    return scripts;
}

Result<PackedPage> pack_folder(const std::filesystem::path& folder) {
    const std::vector<std::string> files = TRY(files_below(folder));
    PackedPage page;
    for (const std::string& relative : files) {
        page.assets.push_back(TRY(pack_file(folder, relative, page)));
    }
    return page;
}

std::string table_source(const PackedPage& page) {
    std::string arrays, entries, pages;
    for (size_t i = 0; i < page.assets.size(); ++i) {
        const PackedAsset& asset = page.assets[i];
        // Arrays are numbered by position, since a path such as "/index.html" is no C++
        // identifier.
        const std::string name = "asset_" + std::to_string(i);
        arrays += byte_array(name, asset.brotli);
        entries += "            {" + cpp_literal(asset.path) + ", " + name + ", " + std::to_string(asset.plain_size) + "},\n";
    }
    for (const auto& [path, hashes] : page.page_hashes) {
        pages += "            {" + cpp_literal(path) + ", " + hash_list(hashes) + "},\n";
    }
    return "// Made by pack_assets from the page's build output; the build makes it anew.\n"
           "#include <cstdint>\n\n#include \"desktop/webview/page_assets.h\"\n\n"
           "namespace {\n\n" + arrays + "\n}  // namespace\n\n"
           "namespace cedar::webview {\n\n"
           "PageAssetTable compiled_page_assets() {\n"
           "    return PageAssetTable(\n"
           "        {\n" + entries + "        },\n"
           "        " + hash_list(page.global_hashes) + ",\n"
           "        {\n" + pages + "        });\n"
           "}\n\n"
           "}  // namespace cedar::webview\n";
}

}  // namespace cedar::webview
