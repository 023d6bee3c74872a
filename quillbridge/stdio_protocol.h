#pragma once
// Where the protocol is read and written. Standard output belongs to the protocol alone, so
// the protocol is moved to a private duplicate of it and descriptor 1 is pointed at standard
// error: anything a library prints there can never corrupt a reply.

namespace cedar {

struct ProtocolStreams {
    int input_fd = 0;
    int output_fd = 1;
};

// Must run first thing in `main`, before any library gets a chance to print. Also ignores
// SIGPIPE, so a client that stops reading costs failed writes, not the process.
ProtocolStreams claim_stdio_protocol();

}  // namespace cedar
