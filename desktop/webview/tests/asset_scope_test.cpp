/*
 * Checks the way from a file path to an asset URL and back to an opened file: asset_url encodes
 * the path, percent_decode reverses that, and open_scoped_file takes a URL together with the
 * folder being served. The ScopedFiles fixture builds a fresh tree with files and links on both
 * sides of that folder. Its tests then send good and bad requests, where a refusal shows as a
 * Result without a value.
 */
#include "desktop/webview/asset_scope.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_dir.h"

namespace cedar::webview {
namespace {

using cedar::testing::TempDir;

TEST(AssetScope, UrlsEncodeTheWholePathAsOneComponent) {
    EXPECT_EQ(asset_url("/home/a b/view/1.png"), "asset://localhost/%2Fhome%2Fa%20b%2Fview%2F1.png");
    // A bare # or ? would start a fragment or a query, so both are encoded, and é becomes its two
    // UTF-8 bytes, C3 and A9.
    EXPECT_EQ(asset_url("/v/#%?é"), "asset://localhost/%2Fv%2F%23%25%3F%C3%A9");
    EXPECT_EQ(percent_decode("%2Fa%20b").value(), "/a b");
    for (std::string_view bad : {"%", "%2", "%zz", "a%00b"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}

class ScopedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "view" / "deep");
        std::filesystem::create_directories(dir / "models");
        for (const char* name : {"view/1.png", "view/deep/2.png", "models/secret.bin", "outside.png"}) {
            std::ofstream(dir / name) << "x";
        }
        // The first two links lead out of the served folder, one to a file and one to a folder.
        // The last two both end at 1.png inside it, yet the absolute one is refused below: how a
        // link is written counts, not just where it ends.
        std::filesystem::create_symlink(dir / "outside.png", dir / "view" / "escape.png");
        std::filesystem::create_symlink(dir / "models", dir / "view" / "linked");
        std::filesystem::create_symlink("1.png", dir / "view" / "alias.png");
        std::filesystem::create_symlink(dir / "view" / "1.png", dir / "view" / "absolute-alias.png");
    }
    Result<ScopedFile> resolve(const std::string& path) { return open_scoped_file(asset_url(path), dir / "view"); }
    TempDir dir;
};

TEST_F(ScopedFiles, ServesOnlyRegularFilesInsideTheFolder) {
    std::string view = (dir / "view").string();
    EXPECT_EQ(resolve(view + "/1.png").value().path, dir / "view/1.png");
    EXPECT_TRUE(resolve(view + "/deep/2.png"));
    EXPECT_TRUE(resolve(view + "/alias.png")) << "a relative link that stays inside";
    std::filesystem::create_directory_symlink(dir / "view", dir / "view-link");
    EXPECT_TRUE(open_scoped_file(asset_url(view + "/1.png"), dir / "view-link")) << "named by the folder's real path";
    EXPECT_TRUE(open_scoped_file(asset_url((dir / "view-link/1.png").string()), dir / "view-link"));
    for (std::string refused : {view + "/../outside.png", view + "/deep/../../models/secret.bin",
                                view + "/escape.png", view + "/linked/secret.bin", view + "/deep",
                                view + "/absolute-alias.png",
                                view + "/missing.png", std::string("view/1.png"), (dir / "outside.png").string()}) {
        EXPECT_FALSE(resolve(refused)) << refused;
    }
}

TEST_F(ScopedFiles, RefusesEncodedEscapesNulAndOtherOrigins) {
    std::string view = (dir / "view").string();
    auto url = [&](const std::string& tail) { return "asset://localhost/" + tail; };
    EXPECT_TRUE(open_scoped_file(url(asset_url(view + "/1.png").substr(18) + "?t=1"), dir / "view"));
    // In turn: %2e%2e decodes to a step up to outside.png, %00 puts a NUL in the path, substr(17)
    // keeps the slash so that just the host differs, and the last has another scheme.
    for (std::string refused :
         {url("%2F" + view.substr(1) + "%2F%2e%2e%2Foutside.png"), url(asset_url(view + "/1.png").substr(18) + "%00"),
          "asset://evil" + asset_url(view + "/1.png").substr(17), "app://localhost/" + view + "/1.png"}) {
        EXPECT_FALSE(open_scoped_file(refused, dir / "view")) << refused;
    }
    EXPECT_FALSE(open_scoped_file(asset_url(view + "/1.png"), dir / "absent")) << "no folder yet";
}

}  // namespace
}  // namespace cedar::webview
