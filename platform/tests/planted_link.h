#pragma once
// A folder like /tmp (sticky, open to everyone) in which a second user plants a link to one
// of root's private files, for the tests of what a write does with a link it did not make.
// The second user is a uid no account uses, taken on through setpriv, so the test needs
// root and no account is created.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cedar::testing {

inline constexpr uid_t kStranger = 64999;

// Why a second uid cannot plant links here, or an empty text when it can.
inline std::string planting_unavailable() {
    if (::geteuid() != 0) return "needs root to act as a second uid";
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) return "needs setpriv (util-linux)";
    return "";
}

// A folder `name` in `parent` with `mode` (01777 for one like /tmp), owned by `owner`;
// `parent` is opened for others to pass through.
inline std::filesystem::path shared_folder(const std::filesystem::path& parent, const std::string& name, mode_t mode,
                                           uid_t owner = 0) {
    std::filesystem::path folder = parent / name;
    std::filesystem::create_directory(folder);
    ::chmod(parent.c_str(), 0711);
    ::chown(folder.c_str(), owner, owner);
    ::chmod(folder.c_str(), mode);
    return folder;
}

// Root's notes: 0600 in a 0700 folder of `parent`.
inline std::filesystem::path private_notes(const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent / "private");
    ::chmod((parent / "private").c_str(), 0700);
    std::filesystem::path notes = parent / "private" / "notes.txt";
    std::ofstream(notes) << "root's notes";
    ::chmod(notes.c_str(), 0600);
    return notes;
}

// Makes the link `link` to `target` as `uid`, a process of that user's own.
inline bool plant_link_as(uid_t uid, const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::string id = std::to_string(uid);
    const std::string command = "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ln -s '" +
                                target.string() + "' '" + link.string() + "'";
    return std::system(command.c_str()) == 0;
}

inline std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace cedar::testing
