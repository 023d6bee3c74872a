#include "desktop/webview/inline_read_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace cedar::webview {
namespace {

// How much of the file one read of the disk takes: few enough reads that a large file costs
// few trips to the pool, small enough to keep for every stream open at once.
constexpr gsize kLargeRead = 1 << 20;

// The file and the large piece last read from it. Only the one read the stream has pending
// touches these, on whichever thread that read runs.
struct Ahead {
    int fd = -1;
    std::unique_ptr<char[]> piece;
    gsize filled = 0;  // bytes of `piece` read from the file
    gsize handed = 0;  // bytes of `piece` already handed out
    bool at_end = false;

    bool holds_bytes() const { return handed < filled || at_end; }
};

// What the reader has confirmed; only the window's thread touches it. The reader is asked
// to confirm every half window, so one half can travel while the other is confirmed.
struct Pace {
    AwaitReader await_reader;
    PaceWindow window;
    gsize since_asked = 0;       // bytes handed out since the reader was last asked
    gsize asked_for = 0;         // bytes out and unconfirmed when it was asked
    bool asked = false;          // a confirmation is on its way
    gint64 asked_at_us = 0;      // when it was asked for, on the monotonic clock
    GTask* held_read = nullptr;  // a read waiting for that confirmation

    bool half_window_out() const { return since_asked >= window.bytes / 2; }
};

struct InlineReadStream {
    GInputStream parent;
    Ahead* ahead;
    Pace* pace;
};

struct InlineReadStreamClass {
    GInputStreamClass parent_class;
};

GType inline_read_stream_get_type();

G_DEFINE_TYPE(InlineReadStream, inline_read_stream, G_TYPE_INPUT_STREAM)

InlineReadStream* self_of(gpointer stream) { return reinterpret_cast<InlineReadStream*>(stream); }

// Reads the next large piece of the file: a blocking read, never made on the window's thread.
bool read_large_piece(Ahead& ahead, GError** error) {
    if (!ahead.piece) ahead.piece = std::make_unique<char[]>(kLargeRead);
    while (true) {
        const ssize_t got = ::read(ahead.fd, ahead.piece.get(), kLargeRead);
        if (got >= 0) {
            ahead.filled = static_cast<gsize>(got);
            ahead.handed = 0;
            ahead.at_end = got == 0;
            return true;
        }
        if (errno == EINTR) continue;
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return false;
    }
}

// Hands out what the large piece still holds, one message's worth at most; 0 at the end.
gssize hand_out(Ahead& ahead, void* buffer, gsize count) {
    const gsize size = std::min({count, kInlineRead, ahead.filled - ahead.handed});
    std::memcpy(buffer, ahead.piece.get() + ahead.handed, size);
    ahead.handed += size;
    return static_cast<gssize>(size);
}

gssize read_blocking(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    Ahead& ahead = *self_of(stream)->ahead;
    if (!ahead.holds_bytes() && !read_large_piece(ahead, error)) return -1;
    return hand_out(ahead, buffer, count);
}

struct AsyncRead {
    void* buffer;
    gsize count;
};

AsyncRead& async_read_of(GTask* task) { return *static_cast<AsyncRead*>(g_task_get_task_data(task)); }

void read_in_pool(GTask* task, gpointer stream, gpointer, GCancellable* cancellable) {
    const AsyncRead& read = async_read_of(task);
    GError* error = nullptr;
    const gssize got = read_blocking(G_INPUT_STREAM(stream), read.buffer, read.count, cancellable, &error);
    if (got < 0) return g_task_return_error(task, error);
    g_task_return_int(task, got);
}

// A read the large piece can serve is a copy, made at once; one that needs the file waits
// for the pool. Either way the answer comes back on the caller's main context.
void serve(GTask* task) {
    Ahead& ahead = *self_of(g_task_get_source_object(task))->ahead;
    if (!ahead.holds_bytes()) return g_task_run_in_thread(task, read_in_pool);
    const AsyncRead& read = async_read_of(task);
    g_task_return_int(task, hand_out(ahead, read.buffer, read.count));
}

void ask_reader(InlineReadStream* self);

void on_reader_confirmed(InlineReadStream* self) {
    Pace& pace = *self->pace;
    pace.asked = false;
    pace.window.answered(pace.asked_for, g_get_monotonic_time() - pace.asked_at_us);
    if (GTask* held = std::exchange(pace.held_read, nullptr)) {
        ask_reader(self);
        serve(held);
        g_object_unref(held);
    }
    g_object_unref(self);
}

// Asks for a confirmation of what has gone so far; the stream stays alive until it comes.
void ask_reader(InlineReadStream* self) {
    Pace& pace = *self->pace;
    pace.asked = true;
    pace.asked_for = std::exchange(pace.since_asked, 0);
    pace.asked_at_us = g_get_monotonic_time();
    g_object_ref(self);
    pace.await_reader([self] { on_reader_confirmed(self); });
}

// Counts the bytes a finished read handed out, on the window's thread.
void count_handed_out(GObject* stream, GAsyncResult* result, gpointer user_data) {
    GTask* outer = G_TASK(user_data);
    GError* error = nullptr;
    const gssize got = g_task_propagate_int(G_TASK(result), &error);
    if (got < 0) {
        g_task_return_error(outer, error);
    } else {
        self_of(stream)->pace->since_asked += static_cast<gsize>(got);
        g_task_return_int(outer, got);
    }
    g_object_unref(outer);
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
    InlineReadStream* self = self_of(stream);
    Pace& pace = *self->pace;
    GTask* outer = g_task_new(stream, cancellable, callback, user_data);
    g_task_set_priority(outer, priority);
    GTask* task = g_task_new(stream, cancellable, count_handed_out, outer);
    g_task_set_priority(task, priority);
    g_task_set_task_data(task, new AsyncRead{buffer, count}, [](gpointer data) { delete static_cast<AsyncRead*>(data); });
    if (pace.half_window_out()) {
        if (pace.asked) {
            pace.held_read = task;  // two halves unconfirmed: wait for the first
            return;
        }
        ask_reader(self);
    }
    serve(task);
    g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean close_descriptor(GInputStream* stream, GCancellable*, GError**) {
    Ahead& ahead = *self_of(stream)->ahead;
    if (ahead.fd >= 0) ::close(ahead.fd);
    ahead.fd = -1;
    return TRUE;
}

void finalize(GObject* object) {
    delete self_of(object)->ahead;
    delete self_of(object)->pace;
    G_OBJECT_CLASS(inline_read_stream_parent_class)->finalize(object);
}

void inline_read_stream_class_init(InlineReadStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GInputStreamClass* stream_class = G_INPUT_STREAM_CLASS(klass);
    stream_class->read_fn = read_blocking;
    stream_class->read_async = read_async;
    stream_class->read_finish = read_finish;
    stream_class->close_fn = close_descriptor;
}

void inline_read_stream_init(InlineReadStream* self) {
    self->ahead = new Ahead;
    self->pace = new Pace;
}

}  // namespace

GInputStream* inline_read_stream_new(int fd, AwaitReader await_reader) {
    auto* stream = static_cast<InlineReadStream*>(g_object_new(inline_read_stream_get_type(), nullptr));
    stream->ahead->fd = fd;
    stream->pace->await_reader = std::move(await_reader);
    return G_INPUT_STREAM(stream);
}

}  // namespace cedar::webview
