#include "desktop/webview/asset_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <span>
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
        auto asset = open_asset_stream(url("d/x.png"), view, [](std::function<void()> taken) { taken(); });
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
    auto asset = open_asset_stream(url("big.png"), dir / "view", [](std::function<void()> taken) { taken(); });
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

// Confirms at once that the reader has taken in what it was handed.
void confirm_at_once(std::function<void()> taken) { taken(); }

// A figure of this thread's (or this process's) I/O from /proc: "rchar", "syscr".
uint64_t io_count(const char* file, std::string_view field) {
    std::ifstream io(file);
    for (std::string line; std::getline(io, line);) {
        if (line.starts_with(field) && line[field.size()] == ':') return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Read as WebKit reads a scheme's stream: asynchronously on this thread's own main context,
// 8 KiB asked for at a time, each read started from the callback of the one before. Runs
// until the stream ends or nothing has moved for a while (the stream waits for the reader).
struct AsyncReader {
    explicit AsyncReader(GInputStream* stream) : stream(stream) {
        g_main_context_push_thread_default(context);
    }
    ~AsyncReader() {
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Reads on until the end, or until no read has finished in 300 ms.
    void run() {
        if (!started) next();
        started = true;
        GSource* watch = g_timeout_source_new(300);
        g_source_set_callback(watch, quit_when_still, this, nullptr);
        g_source_attach(watch, context);
        g_main_loop_run(loop);
        g_source_destroy(watch);
        g_source_unref(watch);
    }

    GInputStream* stream;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    char buffer[8192] = {};
    std::string got;
    size_t largest_piece = 0;
    bool ended = false;

private:
    void next() {
        g_input_stream_read_async(stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr, on_read, this);
    }
    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<AsyncReader*>(data);
        const gssize piece = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (piece <= 0) {
            self->ended = true;
            return g_main_loop_quit(self->loop);
        }
        self->got.append(self->buffer, static_cast<size_t>(piece));
        self->largest_piece = std::max(self->largest_piece, static_cast<size_t>(piece));
        self->next();
    }
    static gboolean quit_when_still(gpointer data) {
        auto* self = static_cast<AsyncReader*>(data);
        if (self->got.size() == self->seen) g_main_loop_quit(self->loop);
        self->seen = self->got.size();
        return G_SOURCE_CONTINUE;
    }
    bool started = false;
    size_t seen = 0;
};

std::string varied_bytes(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4099);
    return content;
}

// Every byte arrives, in pieces that each fit in one WebKit message: WebKit sends a
// message of more than 4 KiB through a shared-memory file of its own.
TEST_F(AssetStreams, AFileIsReadAsynchronouslyInPiecesThatTravelInline) {
    const std::string content = varied_bytes(3 << 20);
    std::ofstream(dir / "view" / "p.png", std::ios::binary) << content;
    auto asset = open_asset_stream(url("p.png"), dir / "view", confirm_at_once);
    ASSERT_TRUE(asset) << asset.error().message();
    AsyncReader reader(asset->stream.get());
    reader.run();
    EXPECT_TRUE(reader.ended);
    EXPECT_TRUE(reader.got == content) << "read " << reader.got.size() << " of " << content.size() << " bytes";
    EXPECT_LT(reader.largest_piece, 4096u);
    EXPECT_GT(reader.largest_piece, 0u);
}

// The thread that asks (the window's) only copies: the file is read elsewhere, and in
// large pieces, however small the asks.
TEST_F(AssetStreams, TheAskingThreadNeverReadsTheFileWhichIsReadInLargePieces) {
    constexpr size_t kSize = 8 << 20;
    std::ofstream(dir / "view" / "p.png", std::ios::binary) << varied_bytes(kSize);
    auto asset = open_asset_stream(url("p.png"), dir / "view", confirm_at_once);
    ASSERT_TRUE(asset) << asset.error().message();
    AsyncReader reader(asset->stream.get());
    const uint64_t read_here = io_count("/proc/thread-self/io", "rchar");
    const uint64_t reads = io_count("/proc/self/io", "syscr");
    reader.run();
    EXPECT_EQ(reader.got.size(), kSize);
    EXPECT_LT(io_count("/proc/thread-self/io", "rchar") - read_here, 64u << 10) << "bytes read on the asking thread";
    EXPECT_LT(io_count("/proc/self/io", "syscr") - reads, kSize / (64 << 10)) << "reads made by the process";
}

// The window follows the reader: it holds what the reader takes in within kQueuedUs, by
// what the last confirmation showed, within the bounds.
TEST(PaceWindows, HoldWhatTheReaderTakesInWithinTheQueuedTime) {
    struct Case {
        gsize unconfirmed;
        gint64 waited_us;
        gsize window;
    };
    const Case cases[] = {
        {128 << 10, PaceWindow::kQueuedUs, 128 << 10},
        {256 << 10, 2 * PaceWindow::kQueuedUs, 128 << 10},
        {1 << 20, 1'000, PaceWindow::kLargest},          // a quick reader: no more than the largest
        {1 << 20, 0, PaceWindow::kLargest},              // answered within the clock's step
        {64 << 10, 1'000'000, PaceWindow::kSmallest},    // a stalled reader: still some bytes go
    };
    for (const Case& c : cases) {
        PaceWindow window;
        EXPECT_EQ(window.bytes, PaceWindow::kFirst);
        window.answered(c.unconfirmed, c.waited_us);
        EXPECT_EQ(window.bytes, c.window) << c.unconfirmed << " bytes confirmed after " << c.waited_us << " us";
    }
}

// A reader that answers each ask of the stream `delay` after it was asked, as the web
// process answers once it has taken in what came before the ask.
struct DelayedConfirmer {
    AsyncReader* reader = nullptr;
    std::chrono::milliseconds delay{};
    size_t confirmed = 0;             // bytes out when the last answered ask was made
    std::vector<size_t> unconfirmed;  // at each answer, the bytes out beyond `confirmed`
    int pending = 0;

    struct Ask {
        DelayedConfirmer* confirmer;
        std::function<void()> taken;
        size_t mark;  // bytes out when it was asked
    };

    void ask(std::function<void()> taken) {
        ++pending;
        GSource* later = g_timeout_source_new(static_cast<guint>(delay.count()));
        g_source_set_callback(later, answer, new Ask{this, std::move(taken), reader->got.size()},
                              [](gpointer data) { delete static_cast<Ask*>(data); });
        g_source_attach(later, reader->context);
        g_source_unref(later);
    }

    static gboolean answer(gpointer data) {
        Ask& ask = *static_cast<Ask*>(data);
        DelayedConfirmer& self = *ask.confirmer;
        self.unconfirmed.push_back(self.reader->got.size() - self.confirmed);
        self.confirmed = ask.mark;
        --self.pending;
        ask.taken();
        return G_SOURCE_REMOVE;
    }
};

struct Confirmations {
    std::vector<size_t> unconfirmed;
    bool whole = false;
};

// Reads the file to the end through a DelayedConfirmer; every ask is answered before the end.
Confirmations read_confirming_after(const std::string& url, const std::filesystem::path& root,
                                    const std::string& content, std::chrono::milliseconds delay) {
    DelayedConfirmer confirmer;
    confirmer.delay = delay;
    auto asset = open_asset_stream(url, root, [&](std::function<void()> taken) { confirmer.ask(std::move(taken)); });
    EXPECT_TRUE(asset) << asset.error().message();
    if (!asset) return {};
    AsyncReader reader(asset->stream.get());
    confirmer.reader = &reader;
    reader.run();
    EXPECT_TRUE(reader.ended) << "the stream stalled for 300 ms though every ask is answered";
    while (confirmer.pending > 0) g_main_context_iteration(reader.context, TRUE);
    return {std::move(confirmer.unconfirmed), reader.got == content};
}

// Handed out but not yet confirmed by the reader: no more than the first window, then the
// window the reader's pace allows. Each confirmation lets the next bytes go, and the file
// arrives whole.
TEST_F(AssetStreams, NoMoreThanTheWindowIsHandedOutBeforeTheReaderConfirms) {
    // A reader that confirms at once is never held back by a small window.
    const std::string content = varied_bytes(PaceWindow::kFirst + 8 * PaceWindow::kLargest + 12345);
    std::ofstream(dir / "view" / "p.png", std::ios::binary) << content;
    const Confirmations quick = read_confirming_after(url("p.png"), dir / "view", content, std::chrono::milliseconds(0));
    EXPECT_TRUE(quick.whole);
    EXPECT_LE(quick.unconfirmed.size(), 2 + (content.size() - PaceWindow::kFirst / 2) / (PaceWindow::kLargest / 2));

    // A reader that takes 80 ms to answer holds the stream at the first window, then at
    // smaller ones, and at last at the smallest (one half out, one being confirmed).
    const std::string shorter = content.substr(0, PaceWindow::kFirst + (1 << 20));
    std::ofstream(dir / "view" / "q.png", std::ios::binary) << shorter;
    const Confirmations slow = read_confirming_after(url("q.png"), dir / "view", shorter, std::chrono::milliseconds(80));
    EXPECT_TRUE(slow.whole);
    ASSERT_GE(slow.unconfirmed.size(), 4u);
    // Each half of a window is out once the piece that passes it is.
    EXPECT_LE(slow.unconfirmed[0], PaceWindow::kFirst + 2 * kInlineRead);
    EXPECT_GT(slow.unconfirmed[0], PaceWindow::kFirst - kInlineRead) << "held before the first window was out";
    EXPECT_LE(slow.unconfirmed.back(), PaceWindow::kSmallest + 2 * kInlineRead);
}

}  // namespace
}  // namespace cedar::webview
