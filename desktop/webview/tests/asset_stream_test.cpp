#include "desktop/webview/asset_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "desktop/webview/asset_scope.h"
#include "platform/tests/temp_dir.h"

namespace cedar::webview {
namespace {

using cedar::testing::TempDir;

// Reads the whole stream in pieces as WebKit does, calling `look` on each piece.
template <class Look>
uint64_t read_all(GInputStream* stream, Look look) {
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    while (true) {
        gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
        if (got <= 0) return total;
        look(std::string_view(buffer.data(), static_cast<size_t>(got)));
        total += static_cast<uint64_t>(got);
    }
}

uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

class AssetStreams : public ::testing::Test {
protected:
    AssetStreams() { std::filesystem::create_directories(dir / "view"); }
    std::string url(const std::string& name) const { return asset_url((dir / "view" / name).string()); }
    TempDir dir;
};

// A folder inside the served one is swapped, thousands of times, with a link to a folder
// outside while previews load through it: not one outside byte may be served.
TEST_F(AssetStreams, AFolderSwappedForALinkDuringLoadsNeverServesAnOutsideFile) {
    std::filesystem::path view = dir / "view";
    std::filesystem::create_directories(view / "d");
    std::filesystem::create_directories(dir / "outside");
    std::ofstream(view / "d" / "x.png") << std::string(4096, 'I');
    std::ofstream(dir / "outside" / "x.png") << std::string(4096, 'O');
    std::filesystem::create_directory_symlink(dir / "outside", view / "d-link");
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        std::error_code ignored;  // a step that fails leaves the name missing for a moment
        for (int i = 0; !done && i < 200'000; ++i) {
            std::filesystem::rename(view / "d", view / "d-real", ignored);
            std::filesystem::rename(view / "d-link", view / "d", ignored);
            std::filesystem::rename(view / "d", view / "d-link", ignored);
            std::filesystem::rename(view / "d-real", view / "d", ignored);
        }
    });
    int served = 0;
    uint64_t outside_bytes = 0;
    for (int load = 0; load < 3000; ++load) {
        auto asset = open_asset_stream(url("d/x.png"), view);
        if (!asset) continue;
        ++served;
        read_all(asset->stream.get(), [&](std::string_view piece) { outside_bytes += std::ranges::count(piece, 'O'); });
    }
    done = true;
    swapper.join();
    EXPECT_EQ(outside_bytes, 0u);
    EXPECT_GT(served, 0) << "the inside file was served while its folder was in place";
}

TEST_F(AssetStreams, AFileIsStreamedFromItsDescriptorNeverReadWhole) {
    constexpr uint64_t kSize = 2ull << 30;
    {
        std::ofstream(dir / "view" / "big.png");
        ASSERT_EQ(::truncate((dir / "view" / "big.png").c_str(), static_cast<off_t>(kSize)), 0);  // sparse
    }
    uint64_t before = resident_bytes();
    auto asset = open_asset_stream(url("big.png"), dir / "view");
    ASSERT_TRUE(asset) << asset.error().message();
    EXPECT_EQ(asset->length, static_cast<gint64>(kSize));
    EXPECT_STREQ(asset->content_type, "image/png");
    uint64_t peak = 0;
    int pieces = 0;
    uint64_t total = read_all(asset->stream.get(), [&](std::string_view) {
        if (++pieces % 64 == 0) peak = std::max(peak, resident_bytes());
    });
    EXPECT_EQ(total, kSize);
    EXPECT_LT(std::max(peak, resident_bytes()) - before, 64u << 20) << "resident memory grew while streaming";
}

}  // namespace
}  // namespace cedar::webview
