#pragma once
// Opening a file inside a folder we serve, in one step: the name is resolved beneath the
// folder and the file is checked on the very descriptor that is then read, so a link
// swapped in between a check and a use can never lead outside.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace cedar {

// A descriptor with one owner; closed when the owner goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct OpenedFile {
    FileHandle handle;
    uint64_t size = 0;
};

// Opens `relative` (a path inside `folder`) to read. Refused: a path or a link that leads
// out of `folder` (".." above it, an absolute path or an absolute link), a magic link of
// /proc, and anything but a regular file; a FIFO is refused without waiting for a writer.
Result<OpenedFile> open_beneath(const std::filesystem::path& folder, std::string_view relative);

// The same for kernels without openat2 (before 5.6) and sandboxes that refuse it, a step
// per component: stricter, as it follows no link at all.
Result<OpenedFile> open_beneath_by_walk(const std::filesystem::path& folder, std::string_view relative);

}  // namespace cedar
