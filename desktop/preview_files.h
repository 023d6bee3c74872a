#pragma once
// The preview folder {local}/view: the pictures the page shows, written by the edit and
// tools workers. Names are predictable ("{n}.png", "tools-{n}.png"), so a preview is
// written beside its name and renamed over it: a link or a second name planted there is
// replaced, never written through. Previews no view can show any more are removed, so the
// folder holds what is on screen rather than everything since the install.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

// "{number}.png", the edit worker's family.
std::string numbered_preview_name(uint64_t number);
// "tools-{id}.png", the tools worker's family.
std::string tools_preview_name(uint64_t id);

// {local}/view, created when missing. The first call for a folder in this process removes
// what an earlier run left there (its previews and unfinished writes): job ids restart
// at 1 with every start, so nothing can still show them. Concurrent callers wait for that
// sweep, so it never meets a preview of this run.
Result<std::filesystem::path> preview_folder(const webview::AppHandle& app);

// Writes `bytes` as `name` in `folder` through a fresh file beside it, renamed over the
// name only once complete. A symbolic link at `folder` itself is refused.
Result<std::filesystem::path> write_preview_file(const std::filesystem::path& folder, std::string_view name,
                                                 std::span<const uint8_t> bytes);

// One place of the page that shows a preview (the source pane, the result pane). Showing
// a new file there, or nothing, removes the one it replaces; the worker that owns the
// place is its only user.
class PreviewPlace {
public:
    void show(std::optional<std::filesystem::path> file);

private:
    std::optional<std::filesystem::path> file_;
};

}  // namespace cedar
