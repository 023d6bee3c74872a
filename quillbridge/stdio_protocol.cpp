#include "quillbridge/stdio_protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace cedar {

ProtocolStreams claim_stdio_protocol() {
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    // Without a standard output there is nobody to answer; replies then fail quietly.
    int protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // No standard error either: stray output must still not reach the protocol.
        // The lowest free descriptor may be 1 itself (or 2): that one stays open.
        int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd != STDOUT_FILENO) ::dup2(null_fd, STDOUT_FILENO);
        if (null_fd > STDERR_FILENO) ::close(null_fd);
    }
    return ProtocolStreams{.input_fd = STDIN_FILENO, .output_fd = protocol_fd};
}

}  // namespace cedar
