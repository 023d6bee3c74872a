#pragma once
// File operations; every error carries the path and the operating system's message.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace cedar {

struct FileMetadata {
    bool exists = false;
    bool is_file = false;
    bool is_dir = false;
    uint64_t length = 0;
};

// The operating system's message for `errno_value`, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

// Opens a file to read. The open itself never waits (a FIFO with no writer, a device), and
// anything but a regular file or a folder is refused with "not a regular file"; a folder
// opens, and its first read fails with the system's own text. Errors carry no path: the
// caller words the step. Returns a blocking descriptor, which the caller closes.
Result<int> open_file_to_read(const std::filesystem::path& path);
// The same opener for files in folders the program owns (partial downloads, previews): a
// link at `path` is refused, never followed, and so is anything but a regular file, a
// folder too, with "not a regular file". `flags` says how to open it (O_WRONLY | O_CREAT,
// O_RDONLY, …; O_TRUNC truncates before the check, so a writer that must not harm a file
// with other links truncates after it). Every error names the file: "{path}: {reason}".
Result<int> open_regular_no_follow(const std::filesystem::path& path, int flags, mode_t mode = 0666);

// For a descriptor opened with O_NONBLOCK (so that a FIFO never held the open): its size
// when it is a regular file, whose reads and writes then block as usual; otherwise the
// error "not a regular file", also for the files of procfs and sysfs.
Result<uint64_t> regular_file_size(int fd);
Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path);
// Invalid UTF-8 is an error.
Result<std::string> read_text_file(const std::filesystem::path& path);
// Writes all of `text` to an open descriptor, retrying interrupted and partial writes.
Result<void> write_all_fd(int fd, std::string_view text);
// Creates or truncates the file and writes all bytes.
Result<void> write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
Result<void> write_file(const std::filesystem::path& path, std::string_view text);
// For files only this user should read (identifiers, queues, dumps): creates or truncates
// the file owner-only (0600, narrowing a wider mode it had) and refuses a symbolic link at
// `path` instead of following it. Returns the open descriptor, which the caller closes.
Result<int> open_private_file(const std::filesystem::path& path);
Result<void> write_private_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
Result<void> write_private_file(const std::filesystem::path& path, std::string_view text);
// Writes to a temporary file in the same folder and renames it into place, so a failed
// write never destroys what was there. A symbolic link is followed and its target
// rewritten (the link stays), except a link in a sticky folder that everyone may write
// (/tmp) whose owner is neither the user nor the folder's owner: that is refused with
// "Permission denied (os error 13)" and nothing is touched. An existing target that is
// not a regular file (a FIFO, a socket, a device) or that this user could not write in
// place is refused and left as it was; a replaced file keeps its permission bits and,
// where the process may, its owner and group; a new one gets the usual mode; the folder
// is synced after the rename.
Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text);
// The same, for callers that name the steps themselves: a failure to create the file gets
// the context `create`, any later failure `write`, each directly above the system's text.
struct WriteSteps {
    std::string_view create;
    std::string_view write;
};
Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, WriteSteps steps);
// Creates the folder and its missing parents; an existing folder is success,
// a file in the way is an error: "create {path}: {system text}".
Result<void> ensure_dir(const std::filesystem::path& path);
// Follows links. A missing path is not an error: `exists` is false.
Result<FileMetadata> file_metadata(const std::filesystem::path& path);

}  // namespace cedar
