#include "platform/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/utf8.h"
#include "platform/random.h"

namespace cedar {
namespace {

std::unexpected<Error> os_failure(std::string_view action, const std::filesystem::path& path, int err) {
    return fail(Error(os_error_text(err)).context(std::string(action) + " " + path_to_text(path)));
}

// The most bytes handed to one write(). Given a whole multi-megabyte picture at once, the
// kernel backs the file with 2 MiB page-cache folios, and fresh memory in blocks that size
// is what a virtual machine's host has most likely taken back, so such writes run slower
// than the same bytes in 1 MiB pieces, which need no block that large.
constexpr size_t kMaxWrite = size_t{1} << 20;

Result<void> write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, kMaxWrite));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

constexpr int kMaxLinks = 40;

// Anyone may plant a link in a sticky folder that everyone may write (/tmp), so one there is
// followed only when it is the user's own or the folder owner's: otherwise another user
// could pick which of this user's files a save replaces. The kernel applies this rule to
// its own opens when fs.protected_symlinks is on; the walk below resolves links itself, so
// it applies the rule here, whatever that setting.
bool may_follow(const std::filesystem::path& link, const struct stat& link_info) {
    const std::filesystem::path folder = link.parent_path().empty() ? "." : link.parent_path();
    struct stat folder_info {};
    if (::stat(folder.c_str(), &folder_info) != 0) return false;
    const bool open_to_all = (folder_info.st_mode & S_ISVTX) && (folder_info.st_mode & S_IWOTH);
    return !open_to_all || link_info.st_uid == ::geteuid() || link_info.st_uid == folder_info.st_uid;
}

// The file a chain of links ends at, existing or not: writing through a link rewrites
// its target and leaves the link in place.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (!may_follow(path, info)) return fail(os_error_text(EACCES));
        std::error_code error;
        auto target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

constexpr const char* kNotRegular = "not a regular file";

// Whether what `path` names now, its last link followed or not, is anything but a regular file.
bool is_special(const std::filesystem::path& path, bool follow) {
    struct stat info {};
    return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 && !S_ISREG(info.st_mode);
}

// Opens without waiting: a FIFO with no peer or a device would otherwise hold the thread
// inside open(). Anything but a regular file or, with `follow`, a folder is refused on the
// descriptor (a folder is left to fail on its first read or write with the system's own
// text); the descriptor then blocks again, as its reader or writer expects. Without
// `follow`, a link at `path` is refused and never followed.
Result<int> open_checked(const std::filesystem::path& path, int flags, mode_t mode, bool follow) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), mode);
    if (fd < 0) {
        // A socket, or a FIFO opened to write with no reader, refuses the open itself with
        // "No such device or address", and without `follow` a link with "Too many levels of
        // symbolic links" and a folder opened to write with "Is a directory"; the person is
        // told what the file really is.
        const int err = errno;
        const bool names_kind = err == ENXIO || (!follow && (err == ELOOP || err == EISDIR));
        if (names_kind && is_special(path, follow)) return fail(kNotRegular);
        return fail(os_error_text(err));
    }
    struct stat info {};
    if (follow && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return fd;
    auto regular = regular_file_size(fd);
    if (!regular) {
        ::close(fd);
        return std::unexpected(std::move(regular).error());
    }
    return fd;
}

// Files of procfs and sysfs claim to be regular, yet a read of one may wait for good
// (/proc/kmsg with its queue empty) or never end; no file a person edits lives there.
bool on_kernel_filesystem(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    return info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC;
}

// An existing destination may be replaced only when the user could have written it in
// place: a regular file they may write (a folder is left to the rename, which refuses it
// with the system's own text). Answers the old file's status, or none for a new file.
Result<std::optional<struct stat>> replaceable(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return info;
    if (!S_ISREG(info.st_mode)) return fail(kNotRegular);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error_text(errno));
    return info;
}

// The new file takes the old one's owner and group where the process may (only root may
// give a file away; a user may still pass on a group they belong to), then its mode.
Result<void> keep_protection(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) return fail(os_error_text(errno));
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return fail(os_error_text(errno));
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(os_error_text(errno));
    return {};
}

// Writes, keeps the old file's protection, syncs and closes; the descriptor is closed in
// every case.
Result<void> fill(int fd, std::span<const uint8_t> bytes, const std::optional<struct stat>& old) {
    auto written = write_all(fd, bytes);
    if (written && old) written = keep_protection(fd, *old);
    if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
    if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
    return written;
}

// The rename reaches the disk with its folder; a folder that cannot be synced changes
// nothing about the file's content, so this is best effort.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string os_error_text(int errno_value) {
    return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")";
}

Result<uint64_t> regular_file_size(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(info.st_mode) || on_kernel_filesystem(fd)) return fail(kNotRegular);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
    return static_cast<uint64_t>(info.st_size);
}

Result<void> write_all_fd(int fd, std::string_view text) { return write_all(fd, as_bytes(text)); }

Result<int> open_file_to_read(const std::filesystem::path& path) { return open_checked(path, O_RDONLY, 0, true); }

Result<int> open_regular_no_follow(const std::filesystem::path& path, int flags, mode_t mode) {
    auto fd = open_checked(path, flags, mode, false);
    if (!fd) return fail(path_to_text(path) + ": " + fd.error().message());
    return fd;
}

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    int fd = TRY_CTX(open_file_to_read(path), "read " + path_to_text(path));
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return os_failure("read", path, err);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = TRY(read_file_bytes(path));
    std::string text(bytes.begin(), bytes.end());
    if (!is_valid_utf8(text)) {
        return fail(Error("stream did not contain valid UTF-8").context("read " + path_to_text(path)));
    }
    return text;
}

Result<void> write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    int fd = TRY_CTX(open_checked(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, true), "write " + path_to_text(path));
    auto written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) return os_failure("write", path, errno);
    return with_context(std::move(written), "write " + path_to_text(path));
}

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
    return write_file(path, as_bytes(text));
}

Result<int> open_private_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return os_failure("write", path, errno);
    if (::fchmod(fd, 0600) != 0) {
        int err = errno;
        ::close(fd);
        return os_failure("write", path, err);
    }
    return fd;
}

Result<void> write_private_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    int fd = TRY(open_private_file(path));
    auto written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) return os_failure("write", path, errno);
    return with_context(std::move(written), "write " + path_to_text(path));
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view text) {
    return write_private_file(path, as_bytes(text));
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                               WriteSteps steps) {
    std::filesystem::path target = TRY_CTX(follow_links(path), std::string(steps.create));
    auto old = TRY_CTX(replaceable(target), std::string(steps.create));
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // A short name of its own, so a destination name near the length limit still fits.
    std::filesystem::path temp = folder / (".tmp-" + random_hex(8));
    // Private until its mode is set; a new file gets the user's usual mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
    if (fd < 0) return fail(Error(os_error_text(errno)).context(std::string(steps.create)));
    auto written = fill(fd, bytes, old);
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = fail(os_error_text(errno));
    if (!written) {
        ::unlink(temp.c_str());
        return with_context(std::move(written), std::string(steps.write));
    }
    sync_folder(folder);
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const std::string step = "write " + path_to_text(path);
    return write_file_atomic(path, bytes, WriteSteps{step, step});
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text) {
    return write_file_atomic(path, as_bytes(text));
}

Result<void> ensure_dir(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return os_failure("create", path, ec.value());
    if (!std::filesystem::is_directory(path, ec)) return os_failure("create", path, ENOTDIR);
    return {};
}

Result<FileMetadata> file_metadata(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileMetadata{};
        return os_failure("metadata", path, errno);
    }
    return FileMetadata{true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)};
}

}  // namespace cedar
