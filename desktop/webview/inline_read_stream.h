#pragma once
// A stream over an open regular file for WebKit to read the file from, a few KiB at a time.
//
// WebKit reads a scheme's stream in 8 KiB pieces and sends each piece to the web process
// as a message; a message of more than 4 KiB travels through a shared-memory file of its
// own: created, sized, mapped and unmapped on both sides, the unmap interrupting every core
// that runs a thread of the process (the edit's operator threads, while a preview loads
// beside the edit). Pieces that fit in one message travel inline. A GUnixInputStream over
// a regular file is also not pollable, so each of its asynchronous reads is a task on
// GLib's thread pool; this stream is pollable (a regular file is always readable), so
// WebKit's reads complete on the window's thread.

#include <gio/gio.h>

namespace cedar::webview {

// The most bytes one read hands out: under WebKit's 4 KiB message, with room for the
// message's own header.
inline constexpr gsize kInlineRead = 3584;

// Takes `fd`, an open regular file, and closes it with the stream.
GInputStream* inline_read_stream_new(int fd);

}  // namespace cedar::webview
