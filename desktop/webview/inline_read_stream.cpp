#include "desktop/webview/inline_read_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cedar::webview {
namespace {

struct InlineReadStream {
    GInputStream parent;
    int fd;
};

struct InlineReadStreamClass {
    GInputStreamClass parent_class;
};

GType inline_read_stream_get_type();
void inline_read_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(InlineReadStream, inline_read_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, inline_read_stream_pollable_init))

InlineReadStream* self_of(gpointer stream) { return reinterpret_cast<InlineReadStream*>(stream); }

gssize read_piece(gpointer stream, void* buffer, gsize count, GError** error) {
    const gsize wanted = std::min(count, kInlineRead);
    while (true) {
        const ssize_t got = ::read(self_of(stream)->fd, buffer, wanted);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
    }
}

gssize read_blocking(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    return read_piece(stream, buffer, count, error);
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    return read_piece(stream, buffer, count, error);
}

gboolean close_descriptor(GInputStream* stream, GCancellable*, GError**) {
    InlineReadStream* self = self_of(stream);
    if (self->fd >= 0) ::close(self->fd);
    self->fd = -1;
    return TRUE;
}

gboolean always(GPollableInputStream*) { return TRUE; }

// Never needed, since a read never says it would block; given all the same, it fires at once.
GSource* ready_source(GPollableInputStream* stream, GCancellable*) {
    GSource* source = g_pollable_source_new(G_OBJECT(stream));
    GSource* now = g_timeout_source_new(0);
    g_source_add_child_source(source, now);
    g_source_unref(now);
    return source;
}

void inline_read_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = always;
    iface->is_readable = always;
    iface->create_source = ready_source;
    iface->read_nonblocking = read_nonblocking;
}

void inline_read_stream_class_init(InlineReadStreamClass* klass) {
    GInputStreamClass* stream_class = G_INPUT_STREAM_CLASS(klass);
    stream_class->read_fn = read_blocking;
    stream_class->close_fn = close_descriptor;
}

void inline_read_stream_init(InlineReadStream* self) { self->fd = -1; }

}  // namespace

GInputStream* inline_read_stream_new(int fd) {
    auto* stream = static_cast<InlineReadStream*>(g_object_new(inline_read_stream_get_type(), nullptr));
    stream->fd = fd;
    return G_INPUT_STREAM(stream);
}

}  // namespace cedar::webview
