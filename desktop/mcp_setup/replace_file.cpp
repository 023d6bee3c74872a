#include "desktop/mcp_setup/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/files.h"
#include "platform/random.h"

namespace cedar {
namespace {

constexpr int kMaxLinks = 40;

// The file a chain of links ends at, existing or not.
std::filesystem::path follow_links(std::filesystem::path path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error)) break;
        auto target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

std::optional<mode_t> permission_bits(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode & 07777;
}

std::unexpected<Error> os_failure() { return fail(os_error_text(errno)); }

// Writes, sets the mode, syncs and closes; the descriptor is closed in every case.
Result<void> fill(int fd, std::string_view text, std::optional<mode_t> mode) {
    auto written = write_all_fd(fd, text);
    if (written && mode && ::fchmod(fd, *mode) != 0) written = os_failure();
    if (written && ::fsync(fd) != 0) written = os_failure();
    if (::close(fd) != 0 && written) written = os_failure();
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

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path target = follow_links(path);
    std::optional<mode_t> mode = permission_bits(target);
    std::filesystem::path temp = target;
    temp += ".tmp-" + random_hex(8);
    // Private until its mode is set; a new file gets the user's usual mode.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0) return os_failure();
    auto written = fill(fd, text, mode);
    if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = os_failure();
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    sync_folder(target.parent_path());
    return {};
}

}  // namespace cedar
