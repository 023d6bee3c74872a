#pragma once
// A stream over an open regular file for WebKit to read the file from.
//
// WebKit reads a scheme's stream in 8 KiB asks and sends each piece to the web process as a
// message; a message of more than 4 KiB travels through a shared-memory file of its own:
// created, sized, mapped and unmapped on both sides, the unmap interrupting every core that
// runs a thread of the process. So each read hands out no more than fits in one message.
//
// The file itself is read in large pieces on GIO's thread pool, never on the thread that
// asks: WebKit asks on the window's thread, which must stay free to answer the page. The
// small reads are copies out of the last large piece.
//
// Copies outrun the web process, whose one thread takes in every message in order: a
// whole file sent ahead would queue before the answers to the page's calls. So the stream
// hands out a bounded window of bytes the reader has not yet confirmed taking in, and
// sizes that window by how soon the reader confirms: what bounds an answer's wait is the
// time the queued bytes take, which varies with what the web process makes of them.

#include <gio/gio.h>

#include <algorithm>
#include <functional>

namespace cedar::webview {

// The most bytes one read hands out: under WebKit's 4 KiB message, with room for the
// message's own header.
inline constexpr gsize kInlineRead = 3968;

// The window of bytes handed out that the reader has not confirmed taking in: what an
// answer to the page may find queued before it. Before the reader's pace is known, the
// first window lets an edit's stored preview at 1024 x 768 go in one stretch; after that,
// the window is kLargest, or less when a confirmation shows that the reader takes that
// many bytes in more slowly than within kQueuedUs. A larger window than kLargest brings
// little, and lets a sudden drop of the pace (later bytes of a large file can cost the web
// process more than the first ones) hold an answer back for long.
struct PaceWindow {
    static constexpr gsize kFirst = 5 << 19;  // 2.5 MiB
    static constexpr gsize kSmallest = 64 << 10;
    static constexpr gsize kLargest = 256 << 10;
    static constexpr gint64 kQueuedUs = 20'000;

    gsize bytes = kFirst;

    // `unconfirmed` bytes were out when a confirmation was asked for; it came `waited_us` later.
    void answered(gsize unconfirmed, gint64 waited_us) {
        const double per_us = static_cast<double>(unconfirmed) / static_cast<double>(std::max<gint64>(waited_us, 1));
        const double fits = std::min(per_us * kQueuedUs, static_cast<double>(kLargest));
        bytes = std::max(static_cast<gsize>(fits), kSmallest);
    }
};

// Asks the reader to call `taken` once it has taken in every byte handed out so far.
using AwaitReader = std::function<void(std::function<void()> taken)>;

// Takes `fd`, an open regular file, and closes it with the stream.
GInputStream* inline_read_stream_new(int fd, AwaitReader await_reader);

}  // namespace cedar::webview
