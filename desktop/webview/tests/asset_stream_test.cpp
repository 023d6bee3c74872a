#include "desktop/webview/asset_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "desktop/webview/asset_scope.h"
#include "desktop/webview/inline_read_stream.h"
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
    // Looked at every 32 MiB read, not every so many pieces: the pieces are small, and
    // reading /proc that often makes the sanitizer build's own memory grow.
    uint64_t streamed = 0;
    uint64_t total = read_all(asset->stream.get(), [&](std::string_view piece) {
        streamed += piece.size();
        if (streamed % (32u << 20) < piece.size()) peak = std::max(peak, resident_bytes());
    });
    EXPECT_EQ(total, kSize);
    EXPECT_LT(std::max(peak, resident_bytes()) - before, 64u << 20) << "resident memory grew while streaming";
}

// Read as WebKit reads a scheme's stream: asynchronously, 8 KiB asked for at a time, each
// read started from the callback of the one before.
struct AsyncReader {
    GInputStream* stream = nullptr;
    GMainLoop* loop = nullptr;
    char buffer[8192] = {};
    std::string got;
    size_t largest_piece = 0;

    void next() {
        g_input_stream_read_async(stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr, on_read, this);
    }
    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<AsyncReader*>(data);
        const gssize piece = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (piece <= 0) return g_main_loop_quit(self->loop);
        self->got.append(self->buffer, static_cast<size_t>(piece));
        self->largest_piece = std::max(self->largest_piece, static_cast<size_t>(piece));
        self->next();
    }
};

// Each piece fits in one WebKit message, and the reads run on the window's own loop, not
// on GLib's thread pool: the stream is pollable.
TEST_F(AssetStreams, APreviewIsReadAsynchronouslyInPiecesThatTravelInline) {
    std::string content(1 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4099);
    std::ofstream(dir / "view" / "p.png", std::ios::binary) << content;
    auto asset = open_asset_stream(url("p.png"), dir / "view");
    ASSERT_TRUE(asset) << asset.error().message();
    GInputStream* stream = asset->stream.get();
    ASSERT_TRUE(G_IS_POLLABLE_INPUT_STREAM(stream));
    EXPECT_TRUE(g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)));

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    AsyncReader reader;
    reader.stream = stream;
    reader.loop = g_main_loop_new(context, FALSE);
    reader.next();
    g_main_loop_run(reader.loop);
    g_main_loop_unref(reader.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    EXPECT_TRUE(reader.got == content) << "read " << reader.got.size() << " of " << content.size() << " bytes";
    EXPECT_LE(reader.largest_piece, kInlineRead);
    EXPECT_GT(reader.largest_piece, 0u);
}

}  // namespace
}  // namespace cedar::webview
