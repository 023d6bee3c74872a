#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace cedar {
namespace {

// O_NONBLOCK so that opening a FIFO never waits for a writer; it is cleared once the
// descriptor is known to be a regular file.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

Result<FileHandle> open_folder(const std::filesystem::path& folder) {
    FileHandle dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(os_error_text(errno));
    return dir;
}

Result<OpenedFile> checked(FileHandle file) {
    if (file.get() < 0) return fail(os_error_text(errno));
    uint64_t size = TRY(regular_file_size(file.get()));
    return OpenedFile{std::move(file), size};
}

FileHandle openat2_beneath(int dir, std::string_view relative) {
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    std::string name(relative);
    return FileHandle(static_cast<int>(::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how)));
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int FileHandle::release() { return std::exchange(fd_, -1); }

Result<OpenedFile> open_beneath(const std::filesystem::path& folder, std::string_view relative) {
    FileHandle dir = TRY(open_folder(folder));
    FileHandle file = openat2_beneath(dir.get(), relative);
    // Kernels before openat2 answer ENOSYS; sandboxes that refuse system calls they do not
    // know answer EPERM, which no open beneath a folder of ours answers by itself.
    if (file.get() < 0 && (errno == ENOSYS || errno == EPERM)) return open_beneath_by_walk(folder, relative);
    return checked(std::move(file));
}

Result<OpenedFile> open_beneath_by_walk(const std::filesystem::path& folder, std::string_view relative) {
    FileHandle at = TRY(open_folder(folder));
    if (relative.starts_with('/')) return fail(os_error_text(EXDEV));
    while (true) {
        size_t slash = relative.find('/');
        std::string name(relative.substr(0, slash));
        if (name == "..") return fail(os_error_text(EXDEV));
        if (slash == std::string_view::npos) {
            return checked(FileHandle(::openat(at.get(), name.c_str(), kReadFlags | O_NOFOLLOW)));
        }
        relative.remove_prefix(slash + 1);
        if (name.empty() || name == ".") continue;
        FileHandle next(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return fail(os_error_text(errno));
        at = std::move(next);
    }
}

}  // namespace cedar
