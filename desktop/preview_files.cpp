#include "desktop/preview_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "common/utf8.h"
#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/random.h"

namespace cedar {
namespace {

constexpr std::string_view kPngSuffix = ".png";
constexpr std::string_view kToolsPrefix = "tools-";
// An unfinished write: "{name}.{random hex}.part".
constexpr std::string_view kPartSuffix = ".part";

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_preview_name(std::string_view name) {
    if (!name.ends_with(kPngSuffix)) return false;
    name.remove_suffix(kPngSuffix.size());
    if (name.starts_with(kToolsPrefix)) name.remove_prefix(kToolsPrefix.size());
    return all_digits(name);
}

bool is_unfinished_name(std::string_view name) {
    if (!name.ends_with(kPartSuffix)) return false;
    name.remove_suffix(kPartSuffix.size());
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && is_preview_name(name.substr(0, dot));
}

std::unexpected<Error> os_failure(std::string_view step, int err) {
    return fail(Error(os_error_text(err)).context(std::string(step)));
}

// The folder itself, never a link in its place: a planted link would send the pictures,
// and the sweep's removals, somewhere else.
Result<FileHandle> open_folder(const std::filesystem::path& folder) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return os_failure("open " + path_to_text(folder), errno);
    return dir;
}

// Only names of our own families are touched; anything else in the folder is the user's.
void sweep_earlier_run(const std::filesystem::path& folder) {
    auto dir = open_folder(folder);
    if (!dir) return;
    DIR* listing = ::fdopendir(dir->get());
    if (listing == nullptr) return;
    dir->release();  // the listing owns it now
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (is_preview_name(name) || is_unfinished_name(name)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

void sweep_once(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    std::lock_guard lock(mutex);
    if (swept.insert(folder).second) sweep_earlier_run(folder);
}

Result<void> write_new_file(int folder_fd, const std::string& name, std::span<const uint8_t> bytes) {
    // O_EXCL with O_NOFOLLOW: the file is ours alone, whatever was planted at the name.
    const int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return os_failure("create " + name, errno);
    auto written = write_all_fd(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    ::close(fd);
    if (!written) return std::unexpected(std::move(written).error().context("write " + name));
    return {};
}

}  // namespace

std::string numbered_preview_name(uint64_t number) { return std::to_string(number) + std::string(kPngSuffix); }

std::string tools_preview_name(uint64_t id) { return std::string(kToolsPrefix) + numbered_preview_name(id); }

Result<std::filesystem::path> preview_folder(const webview::AppHandle& app) {
    const auto folder = TRY(app.local_app_folder()) / "view";
    TRY(ensure_dir(folder));
    sweep_once(folder);
    return folder;
}

Result<std::filesystem::path> write_preview_file(const std::filesystem::path& folder, std::string_view name,
                                                 std::span<const uint8_t> bytes) {
    const FileHandle dir = TRY(open_folder(folder));
    const std::string final_name(name);
    const std::string part_name = final_name + "." + random_hex(8) + std::string(kPartSuffix);
    if (auto written = write_new_file(dir.get(), part_name, bytes); !written) {
        ::unlinkat(dir.get(), part_name.c_str(), 0);
        return std::unexpected(std::move(written).error());
    }
    // The rename replaces whatever entry has the name (a link, a second name of another
    // file) and leaves its target as it was.
    if (::renameat(dir.get(), part_name.c_str(), dir.get(), final_name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), part_name.c_str(), 0);
        return os_failure("rename to " + final_name, err);
    }
    return folder / final_name;
}

void PreviewPlace::show(std::optional<std::filesystem::path> file) {
    if (file_ && file_ != file) ::unlink(file_->c_str());
    file_ = std::move(file);
}

}  // namespace cedar
