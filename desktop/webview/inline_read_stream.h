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
// hands out a bounded window of bytes the reader has not yet confirmed taking in.

#include <gio/gio.h>

#include <functional>

namespace cedar::webview {

// The most bytes one read hands out: under WebKit's 4 KiB message, with room for the
// message's own header.
inline constexpr gsize kInlineRead = 3584;

// The most bytes handed out that the reader has not confirmed taking in: what an answer
// to the page may find queued before it.
inline constexpr gsize kUnconfirmedBytes = 256 << 10;

// Asks the reader to call `taken` once it has taken in every byte handed out so far.
using AwaitReader = std::function<void(std::function<void()> taken)>;

// Takes `fd`, an open regular file, and closes it with the stream.
GInputStream* inline_read_stream_new(int fd, AwaitReader await_reader);

}  // namespace cedar::webview
