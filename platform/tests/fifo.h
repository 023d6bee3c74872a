#pragma once
// A FIFO named like a file the programs read or write, removed at the end of its scope.
// Should a regression leave a thread waiting in its open, the FIFO lets it go then (a peer
// opens the other side without waiting), so the failure is reported instead of the test
// hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace cedar::testing {

struct Fifo {
    explicit Fifo(std::filesystem::path at) : path(std::move(at)) { ::mkfifo(path.c_str(), 0666); }
    ~Fifo() {
        for (int side : {O_WRONLY, O_RDONLY}) {
            int fd = ::open(path.c_str(), side | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        ::unlink(path.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool still_a_fifo() const {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    std::filesystem::path path;
};

}  // namespace cedar::testing
