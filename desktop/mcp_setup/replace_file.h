#pragma once
// Rewrites a file that belongs to another program without ever leaving it cut short.

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace cedar {

// Writes `text` to a temporary file beside the file, syncs it and renames it into place,
// so a failed write leaves the old file whole. A symbolic link is followed and its target
// rewritten (the link stays); an existing file keeps its permission bits. The error is
// the system's text.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view text);

}  // namespace cedar
