#pragma once
// Loopback listeners that never answer, for clients that must give up or be cancelled
// while they connect. One never accepts and has its queue filled, so a new connection is
// never made; the other lets the kernel take connections and never sends a byte, so a
// TLS handshake over it never ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace cedar::testing {

class SilentListener {
public:
    enum class Kind { full_queue, never_answers };

    explicit SilentListener(Kind kind) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = sizeof address_;
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address_), length);
        ::listen(listener_, kind == Kind::full_queue ? 0 : 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
        // The kernel queues one finished connection beyond a backlog of 0; those after it
        // see their handshakes dropped.
        if (kind == Kind::full_queue) {
            for (int i = 0; i < 3; ++i) fillers_.push_back(start_connect());
        }
    }
    ~SilentListener() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string address(std::string_view scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(ntohs(address_.sin_port));
    }

    // Whether a new connection stays unmade for `wait_ms`: the premise of a full queue,
    // which the kernel may break by answering handshakes in another way.
    bool new_connections_hang(int wait_ms = 300) const {
        int probe = start_connect();
        pollfd ready{probe, POLLOUT, 0};
        bool hangs = ::poll(&ready, 1, wait_ms) == 0;
        ::close(probe);
        return hangs;
    }

    // Takes the next connection from the queue and gives its first byte once it arrives
    // (a TLS handshake record starts with 0x16); none when nothing comes in `wait_ms`.
    std::optional<unsigned char> first_byte(int wait_ms = 20'000) {
        pollfd incoming{listener_, POLLIN, 0};
        if (::poll(&incoming, 1, wait_ms) != 1) return std::nullopt;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        fillers_.push_back(connection);  // kept open and silent until the listener goes
        pollfd readable{connection, POLLIN, 0};
        unsigned char byte = 0;
        if (::poll(&readable, 1, wait_ms) != 1 || ::recv(connection, &byte, 1, MSG_PEEK) != 1) return std::nullopt;
        return byte;
    }

private:
    int start_connect() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
        return fd;
    }

    int listener_ = -1;
    sockaddr_in address_{};
    std::vector<int> fillers_;
};

}  // namespace cedar::testing
