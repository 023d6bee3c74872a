/*
 * Checks the page's files from packing to serving. pack_folder compresses a build folder and
 * collects script hashes, a PageAssetTable looks up and decodes the packed streams, and
 * serve_app_request maps a request to a file, its content type and, for HTML, a content security
 * policy. The PackedFolder tests run that path on a small folder written for each test, while the
 * CompiledPage tests run the serving half on the table built into the program. The remaining tests
 * cover the hash format, the search for inline scripts and the errors for a folder that cannot be
 * packed.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "desktop/page_table.h"
#include "desktop/webview/page_assets.h"
#include "desktop/webview/tools/asset_packer.h"
#include "platform/files.h"
#include "platform/tests/temp_dir.h"

namespace cedar::webview {
namespace {

using cedar::testing::TempDir;

// It has no script-src of its own, so the one in the expected headers below is what
// serve_app_request appends.
constexpr std::string_view kPolicy = "default-src 'self'; img-src 'self' asset: data:; style-src 'self' 'unsafe-inline'";

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A table over packed bytes that it borrows, as the compiled-in table borrows its arrays.
PageAssetTable table_of(const PackedPage& page) {
    // The packed page must outlive the returned table, since the compressed bytes stay in the
    // page. The fixture keeps its page as a member for that long.
    std::vector<StoredAsset> assets;
    for (const PackedAsset& asset : page.assets) assets.push_back({asset.path, asset.brotli, asset.plain_size});
    return PageAssetTable(std::move(assets), page.global_hashes, page.page_hashes);
}

// A tiny build output: an entry page with an inline script, pages reached by their
// short forms, two scripts, a style sheet, a file of another kind and an empty one.
class PackedFolder : public ::testing::Test {
protected:
    static constexpr std::string_view kInline = "window.started = 1;";
    // The list is not in path order, so the order of the packed table comes from the packer. The
    // upper-case SCRIPT tags must be recognised like lower-case ones, and logo.bin is given its
    // length of 3 because its first byte is zero and would end a C string.
    const std::vector<std::pair<std::string, std::string>> files_{
        {"index.html", "<!doctype html><script type=\"module\" src=\"/assets/main.js\"></script>"
                       "<SCRIPT>" + std::string(kInline) + "</SCRIPT><div id=\"app\"></div>"},
        {"about.html", "<p>about</p>"},
        {"docs/index.html", "<p>docs</p>"},
        {"assets/main.js", "import('./lazy.js');"},
        {"assets/lazy.js", "export const x = 1;"},
        {"assets/style.css", "body { margin: 0 }"},
        {"logo.bin", std::string("\0\1\2", 3)},
        {"zero.txt", ""},
    };

    // A fatal failure in here keeps the test body from running, so the tests can index
    // page_.assets without checking that packing worked.
    void SetUp() override {
        for (const auto& [path, content] : files_) {
            ASSERT_TRUE(ensure_dir((dir_ / path).parent_path()));
            ASSERT_TRUE(write_file(dir_ / path, content));
        }
        Result<PackedPage> packed = pack_folder(dir_.path());
        ASSERT_TRUE(packed) << packed.error().to_string();
        page_ = std::move(*packed);
    }

    ScriptHash hash_of(std::string_view text) const { return script_hash(bytes_of(text)); }

    TempDir dir_;
    PackedPage page_;
};

TEST_F(PackedFolder, EveryFileIsOneStreamUnderItsSlashPathInPathOrder) {
    PageAssetTable table = table_of(page_);
    std::vector<std::string> paths;
    for (const StoredAsset& asset : table.list()) paths.push_back(asset.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/about.html", "/assets/lazy.js", "/assets/main.js",
                                               "/assets/style.css", "/docs/index.html", "/index.html", "/logo.bin",
                                               "/zero.txt"}));
    for (const auto& [path, content] : files_) {
        // For zero.txt this must be an empty vector and not an empty optional, which would mean
        // that the file is absent.
        std::optional<std::vector<uint8_t>> plain = table.get("/" + path);
        ASSERT_TRUE(plain) << path;
        EXPECT_EQ(text_of(*plain), content) << path;
    }
}

TEST_F(PackedFolder, ScriptFilesHashForEveryPageAndInlineScriptsForTheirOwn) {
    // The hashes follow path order, so lazy.js comes before main.js although the folder list above
    // names main.js first.
    const std::vector<ScriptHash> global{hash_of("export const x = 1;"), hash_of("import('./lazy.js');")};
    EXPECT_EQ(page_.global_hashes, global);
    // One entry for each HTML file, though just one of the three has an inline script.
    EXPECT_EQ(page_.page_hashes.size(), 3u);
    PageAssetTable table = table_of(page_);
    // The shared hashes come first and the page's own follow. A path that is no page still gets
    // the shared ones.
    std::vector<ScriptHash> with_inline = global;
    with_inline.push_back(hash_of(kInline));
    EXPECT_EQ(table.hashes_for_page("/index.html"), with_inline);
    EXPECT_EQ(table.hashes_for_page("/about.html"), global);
    EXPECT_EQ(table.hashes_for_page("/not-a-page.html"), global);
}

TEST_F(PackedFolder, RequestsFindTheirFileOrFallThroughToTheEntryPage) {
    struct Case {
        std::string_view request, path, content_type;
    };
    // An exact path wins, then the short forms: /about finds about.html and /docs finds
    // docs/index.html. With a slash at its end, /docs/ matches neither and gets the entry page, as
    // does a path in the wrong case. The content type follows the file that was found, so a
    // missing .png is answered as text/html.
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/index.html", "text/html"},
        {"/assets/main.js", "/assets/main.js", "text/javascript"},
        {"assets/lazy.js", "/assets/lazy.js", "text/javascript"},
        {"/assets/style.css", "/assets/style.css", "text/css"},
        {"/logo.bin", "/logo.bin", "application/octet-stream"},
        {"/Assets/main.js", "/index.html", "text/html"},
        {"/no/such/file.png", "/index.html", "text/html"},
    };
    PageAssetTable table = table_of(page_);
    for (const Case& c : cases) {
        std::optional<ServedAsset> served = serve_app_request(table, c.request, kPolicy);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->path, c.path) << c.request;
        EXPECT_EQ(served->content_type, c.content_type) << c.request;
        EXPECT_EQ(served->body, table.get(c.path)) << c.request;
        EXPECT_EQ(served->csp.has_value(), c.content_type == "text/html") << c.request;
    }
}

TEST_F(PackedFolder, PagesCarryThePolicyWithTheirScriptSources) {
    PageAssetTable table = table_of(page_);
    // lazy.js before main.js again, since the header lists the hashes in the table's order. The
    // inline script's hash is added for the entry page alone, so /about must not carry it.
    const std::string global = hash_of("export const x = 1;").value + " " + hash_of("import('./lazy.js');").value;
    EXPECT_EQ(serve_app_request(table, "/", kPolicy)->csp,
              std::string(kPolicy) + "; script-src 'self' " + global + " " + hash_of(kInline).value);
    EXPECT_EQ(serve_app_request(table, "/about", kPolicy)->csp, std::string(kPolicy) + "; script-src 'self' " + global);
}

TEST_F(PackedFolder, AStreamThatDoesNotDecodeToItsSizeCountsAsAbsent) {
    // Index 3 relies on path order, which the next line confirms; index 5, used further down, is
    // /index.html by the same order.
    const PackedAsset& style = page_.assets[3];
    ASSERT_EQ(style.path, "/assets/style.css");
    std::vector<uint8_t> trailing = style.brotli;
    trailing.push_back(0);
    // In turn: the last byte cut off, a stated size one too large, a stated size one too small, an
    // extra byte after a complete stream, and bytes that are no stream. The entries point into
    // page_ and trailing, so both must stay alive and unchanged while the tables are used.
    const std::vector<StoredAsset> broken{
        {style.path, std::span(style.brotli).first(style.brotli.size() - 1), style.plain_size},
        {style.path, style.brotli, style.plain_size + 1},
        {style.path, style.brotli, style.plain_size - 1},
        {style.path, trailing, style.plain_size},
        {style.path, bytes_of("not brotli at all"), style.plain_size},
    };
    const PageAssetTable good = table_of(page_);
    for (const StoredAsset& asset : broken) {
        // A sound entry page stands beside the broken file, so the request falls through to it as
        // if the style sheet were not in the table.
        std::vector<StoredAsset> assets{asset, {"/index.html", page_.assets[5].brotli, page_.assets[5].plain_size}};
        PageAssetTable table(std::move(assets), {}, {});
        EXPECT_FALSE(table.get(style.path));
        std::optional<ServedAsset> served = serve_app_request(table, style.path, kPolicy);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->path, "/index.html");
        EXPECT_EQ(served->body, good.get("/index.html"));
    }
    // Without an entry page there is nothing to fall through to, so the result is empty.
    EXPECT_FALSE(serve_app_request(PageAssetTable({broken.front()}, {}, {}), "/", kPolicy));
}

TEST(PackFolder, RefusesAMissingOrEmptyFolder) {
    TempDir dir;
    // The folder holds a subfolder but no file at any depth, and that still counts as empty.
    ASSERT_TRUE(ensure_dir(dir / "empty/sub"));
    const std::string root = dir.path().string();
    EXPECT_EQ(pack_folder(dir / "dist").error().message(), "the folder `" + root + "/dist` does not exist");
    EXPECT_EQ(pack_folder(dir / "empty").error().message(), "the folder `" + root + "/empty` holds no files");
}

TEST(ScriptHash, IsTheBase64Sha256OfThePlainBytesInQuotes) {
    ScriptHash hash = script_hash(bytes_of("abc"));
    EXPECT_EQ(hash.value, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // A SHA-256 digest is 32 bytes, which is 44 characters in Base64. With the 7 of sha256- and
    // the two quotes that makes 53.
    EXPECT_EQ(hash.value.size(), 53u);
}

TEST(InlineScripts, AreTheScriptElementsWithoutASource) {
    // Tag names match in any case, and src may follow a line break or have spaces around its
    // equals sign, but data-src is not src. An empty element yields one empty script, while an
    // unclosed one yields none.
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        {"<script type=\"module\" crossorigin src=\"/a.js\"></script>", {}},
        {"<script>a()</script><Script type='module'>b()</Script>", {"a()", "b()"}},
        {"<script data-src=\"x\">c()</script><script\nsrc = \"/d.js\"></script>", {"c()"}},
        {"<script></script><p>text</p>", {""}},
        {"<script>unclosed", {}},
    };
    for (const auto& [html, scripts] : cases) EXPECT_EQ(inline_scripts(html), scripts) << html;
}

// The page the build compiled into the program.
TEST(CompiledPage, HoldsTheEntryPageItsTwoScriptsAndItsStyleSheet) {
    PageAssetTable table = compiled_page_assets();
    ASSERT_EQ(table.list().size(), 4u);
    std::vector<ScriptHash> script_hashes;
    // Walking the table in its own order collects the hashes in the order that hashes_for_page
    // must return them, so the two lists can be compared directly below.
    for (const StoredAsset& asset : table.list()) {
        std::optional<std::vector<uint8_t>> plain = table.get(asset.path);
        ASSERT_TRUE(plain) << asset.path;
        EXPECT_EQ(plain->size(), asset.plain_size) << asset.path;
        EXPECT_TRUE(std::regex_match(asset.path, std::regex(R"(/index\.html|/assets/index-[\w-]+\.(js|css))")))
            << asset.path;
        if (asset.path.ends_with(".js")) script_hashes.push_back(script_hash(*plain));
    }
    ASSERT_EQ(script_hashes.size(), 2u);
    for (const ScriptHash& hash : script_hashes) EXPECT_EQ(hash.value.size(), 53u);
    // Equality also shows that the entry page adds no inline script hash of its own.
    EXPECT_EQ(table.hashes_for_page("/index.html"), script_hashes);

    const std::string csp = std::string(kPolicy) + "; script-src 'self' " + script_hashes[0].value + " " +
                            script_hashes[1].value;
    for (std::string_view request : {"/", "/no/such/page"}) {
        std::optional<ServedAsset> served = serve_app_request(table, request, kPolicy);
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->path, "/index.html");
        EXPECT_EQ(served->content_type, "text/html");
        EXPECT_EQ(served->csp, csp);
    }
}

// The entry page names the main module, and the main module imports the opener module
// by an address relative to its own; both resolve to files of the table.
TEST(CompiledPage, EntryPageAndLazyImportResolveToScripts) {
    PageAssetTable table = compiled_page_assets();
    const std::string html = text_of(*table.get("/index.html"));
    std::smatch main_src;
    // The match refers into html rather than copying from it, so html has to be a named string
    // that outlives main_src. The same holds for main_code and lazy below.
    ASSERT_TRUE(std::regex_search(html, main_src, std::regex(R"(<script type="module" crossorigin src="(/assets/[^"]+\.js)\")")));
    std::optional<ServedAsset> main = serve_app_request(table, main_src[1].str(), kPolicy);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->path, main_src[1].str());
    EXPECT_EQ(main->content_type, "text/javascript");
    EXPECT_FALSE(main->csp);

    const std::string main_code = text_of(main->body);
    std::smatch lazy;
    // The import may be quoted with backticks, single or double quotes. Its ./ is relative to the
    // main module, so the captured name is looked up under /assets/.
    ASSERT_TRUE(std::regex_search(main_code, lazy, std::regex(R"(import\([`'"]\./([\w-]+\.js)[`'"]\))")));
    std::optional<ServedAsset> opener = serve_app_request(table, "/assets/" + lazy[1].str(), kPolicy);
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->path, "/assets/" + lazy[1].str());
    // A missing script would have been answered with the entry page, so the path check above and
    // this command name together show that the right module came back.
    EXPECT_NE(text_of(opener->body).find("plugin:opener|open_url"), std::string::npos);
}

}  // namespace
}  // namespace cedar::webview
