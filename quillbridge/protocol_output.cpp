/*
 * Turns each reply into one JSON line and hands it straight to the descriptor, with no buffer left
 * to flush.
 */
#include "quillbridge/protocol_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace cedar {
namespace {

void write_line(ProtocolOutput out, const Json& reply) {
    std::string line = write_json(reply);
    line += '\n';
    size_t done = 0;
    // One write may take only part of a long line, so the loop resumes at `done`; an interrupted
    // call is retried, and other failures drop the rest.
    while (done < line.size()) {
        ssize_t n = ::write(out.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void send_result(ProtocolOutput out, const Json& id, Json result) {
    write_line(out, Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}});
}

void send_error(ProtocolOutput out, const Json& id, int64_t code, std::string_view message) {
    Json error{{"code", code}, {"message", std::string(message)}};
    write_line(out, Json{{"error", std::move(error)}, {"id", id}, {"jsonrpc", "2.0"}});
}

}  // namespace cedar
