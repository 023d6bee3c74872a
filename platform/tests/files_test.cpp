/*
 * Exercises the file operations on real files in temporary folders: contents, exact error texts,
 * permission bits, owners and links, and whether temporary files stay behind. Calls that might
 * wait on a FIFO or device go through bounded_call, so that a hang becomes a failure. Two tests
 * need root: one plants links owned by another user, the other starts this same binary again as an
 * unprivileged user and reads its output.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/tests/bounded_call.h"
#include "platform/tests/planted_link.h"
#include "platform/tests/temp_dir.h"

using namespace cedar;
using cedar::testing::TempDir;
namespace planting = cedar::testing;

TEST(Files, WriteThenReadBack) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "a.bin", std::string_view("\x01\x02\xFF", 3)));
    EXPECT_EQ(read_file_bytes(dir / "a.bin").value(), (std::vector<uint8_t>{1, 2, 255}));
    ASSERT_TRUE(write_file(dir / "a.bin", "x"));  // truncates
    EXPECT_EQ(read_text_file(dir / "a.bin").value(), "x");

    // Larger than one write() is given, and not a whole number of its pieces.
    std::vector<uint8_t> picture((5u << 20) / 2 + 3);
    // The buffer has 2,621,443 bytes. i * 7 alone would repeat every 256 bytes; adding i / 4099
    // shifts the pattern at every 4099th byte, so a piece lost, repeated or written at the wrong
    // place is likely to change the comparison.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    ASSERT_TRUE(write_file(dir / "a.bin", picture));
    EXPECT_EQ(read_file_bytes(dir / "a.bin").value(), picture);
    ASSERT_TRUE(write_file_atomic(dir / "b.bin", picture));
    EXPECT_EQ(read_file_bytes(dir / "b.bin").value(), picture);
}

TEST(Files, ErrorsNameThePathAndTheOsMessage) {
    TempDir dir;
    auto missing = read_file_bytes(dir / "missing.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(),
              "read " + (dir / "missing.txt").string() + ": No such file or directory (os error 2)");

    ASSERT_TRUE(write_file(dir / "bad.txt", "a\xFF"));
    auto bad = read_text_file(dir / "bad.txt");
    ASSERT_FALSE(bad);
    // Looks only at the last entry of the error chain, so the wording of the contexts around it is
    // left open here.
    EXPECT_EQ(bad.error().chain().back(), "stream did not contain valid UTF-8");

    // write_file does not create missing parent folders; ensure_dir is the call for that.
    EXPECT_FALSE(write_file(dir / "no" / "such" / "folder.txt", "x"));
}

TEST(Files, AtomicWriteReplacesWholeOrNothing) {
    TempDir dir;
    auto target = dir / "settings.json";
    ASSERT_TRUE(write_file_atomic(target, "first"));
    ASSERT_TRUE(write_file_atomic(target, "second"));
    EXPECT_EQ(read_text_file(target).value(), "second");

    // A folder that refuses new files: the write fails and the old content stays.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    // With mode 0500 no entry can be added to the folder, yet settings.json itself stays writable.
    // A write in place would therefore succeed, and the failure shows that the new content goes to
    // a separate file first.
    auto refused = write_file_atomic(target, "third");
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) {  // root ignores folder permissions
        EXPECT_FALSE(refused);
    }
    // `refused` is true when the write went through, as it does for root, and only then is "third"
    // expected.
    EXPECT_EQ(read_text_file(target).value(), refused ? "third" : "second");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

    // A target that is a folder cannot be replaced: error, and no stray temporary file.
    ASSERT_TRUE(ensure_dir(dir / "taken"));
    EXPECT_FALSE(write_file_atomic(dir / "taken", "x"));
    entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    // The two entries are settings.json and the folder "taken".
    EXPECT_EQ(entries, 2u);
}

namespace {

// Follows links, so for a link it gives the target's mode. The mask drops the file type and keeps
// the permission, set-id and sticky bits.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(Files, AtomicWriteKeepsTheModeTheLinkAndLongNames) {
    TempDir dir;
    auto kept = dir / "private.png";
    ASSERT_TRUE(write_file(kept, "old"));
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_atomic(kept, "new"));
    EXPECT_EQ(mode_of(kept), 0600u) << "an existing file keeps its mode";

    // The umask can only be read by setting one, so a value is put in and the old one restored at
    // once. With 022 the fresh file is expected to have 0666 & ~022 = 0644.
    mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    ASSERT_TRUE(write_file_atomic(dir / "fresh.png", "x"));
    EXPECT_EQ(mode_of(dir / "fresh.png"), 0666u & ~umask_now) << "a new file gets the usual mode";

    ASSERT_TRUE(ensure_dir(dir / "real"));
    ASSERT_TRUE(write_file(dir / "real/target.txt", "before"));
    // The link's text is relative to the folder that holds the link. A writer that took it from
    // the working directory would miss the target.
    std::filesystem::create_symlink("real/target.txt", dir / "link.txt");
    ASSERT_TRUE(write_file_atomic(dir / "link.txt", "after"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt")) << "the link stays a link";
    EXPECT_EQ(read_text_file(dir / "real/target.txt").value(), "after");

    // The name already uses all 255 bytes, so a temporary name made by adding a suffix to it would
    // fail with "File name too long".
    auto longest = dir / std::string(255, 'n');  // the longest name a folder entry may have
    ASSERT_TRUE(write_file_atomic(longest, "fits")) << "the temporary name must not exceed the limit";
    EXPECT_EQ(read_text_file(longest).value(), "fits");
}

TEST(Files, PrivateFilesAreOwnerOnlyAndRefuseALinkAtTheirName) {
    TempDir dir;
    ASSERT_TRUE(write_private_file(dir / "new-id", "abc"));
    EXPECT_EQ(mode_of(dir / "new-id"), 0600u);

    ASSERT_TRUE(write_file(dir / "wide-id", "old"));
    ASSERT_EQ(::chmod((dir / "wide-id").c_str(), 0644), 0);
    // The mode given to open counts only for a file it creates. This one exists with 0644, so it
    // becomes 0600 only if the call narrows it explicitly.
    ASSERT_TRUE(write_private_file(dir / "wide-id", "new"));
    EXPECT_EQ(mode_of(dir / "wide-id"), 0600u) << "a file made readable to others before is narrowed";
    EXPECT_EQ(read_text_file(dir / "wide-id").value(), "new");

    ASSERT_TRUE(write_file(dir / "victim", "precious"));
    std::filesystem::create_symlink(dir / "victim", dir / "planted");
    EXPECT_FALSE(write_private_file(dir / "planted", "overwritten"));
    EXPECT_EQ(read_text_file(dir / "victim").value(), "precious") << "a planted link is never followed";
}

TEST(Files, EnsureDirAndMetadata) {
    TempDir dir;
    auto nested = dir / "a/b/c";
    ASSERT_TRUE(ensure_dir(nested));
    ASSERT_TRUE(ensure_dir(nested)) << "an existing folder is success";
    ASSERT_TRUE(write_file(dir / "file", "12345"));
    EXPECT_FALSE(ensure_dir(dir / "file")) << "a file in the way is an error";
    // Here the file stands where a parent folder is needed, not at the last name as in the check
    // before.
    EXPECT_FALSE(ensure_dir(dir / "file/below"));

    auto folder = file_metadata(nested).value();
    EXPECT_TRUE(folder.exists && folder.is_dir && !folder.is_file);
    auto file = file_metadata(dir / "file").value();
    EXPECT_TRUE(file.exists && file.is_file);
    EXPECT_EQ(file.length, 5u);
    std::filesystem::create_symlink(dir / "file", dir / "link");
    EXPECT_TRUE(file_metadata(dir / "link").value().is_file) << "links are followed";
    EXPECT_FALSE(file_metadata(dir / "none").value().exists);
}

namespace {

using cedar::testing::bounded_call;

// A listening-free Unix socket bound at `path`; the descriptor stays open for the test.
int bind_socket(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is left uncopied, so the name stays terminated. The
    // path must fit in what remains, 107 bytes on Linux, or the socket would be bound under a
    // shortened name.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
}

// A FIFO, a socket, a character device of our own (root only: mknod) and a link to the
// FIFO, each named like a file the programs read or replace.
struct SpecialFiles {
    // `names` lists just the entries that were really made: without root mknod fails and null.png
    // is left out. Tests loop over `names` and compare its size with the folder's entry count, so
    // a new kind of file must be added to it as well.
    explicit SpecialFiles(const TempDir& dir) {
        EXPECT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0666), 0);
        names.push_back("fifo.png");
        socket_fd = bind_socket(dir / "socket.png");
        names.push_back("socket.png");
        std::filesystem::create_symlink("fifo.png", dir / "link-to-fifo.png");
        names.push_back("link-to-fifo.png");
        if (::mknod((dir / "null.png").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) names.push_back("null.png");
    }
    // Closing the socket does not remove its name from the folder; the entry stays there.
    ~SpecialFiles() { ::close(socket_fd); }
    std::vector<std::string> names;
    int socket_fd = -1;
};

// Reduces an outcome to one string, "accepted" or the full error text, so that a table or a
// bounded call can compare success and failure alike.
template <class T>
std::string error_text(const Result<T>& result) {
    return result ? std::string("accepted") : result.error().to_string();
}

}  // namespace

TEST(Files, OnlyRegularFilesAreReadAndOpeningNeverWaits) {
    TempDir dir;
    SpecialFiles special(dir);
    for (const std::string& name : special.names) {
        const auto path = dir / name;
        // The path is captured by value because a call that never returns keeps running on its
        // detached thread after the test has ended, when references to locals would dangle.
        auto read = bounded_call([path] { return error_text(read_file_bytes(path)); });
        ASSERT_TRUE(read) << name << ": the read waits";
        EXPECT_EQ(*read, "read " + path.string() + ": not a regular file") << name;
        auto written = bounded_call([path] { return error_text(write_file(path, "x")); });
        ASSERT_TRUE(written) << name << ": the write waits";
        EXPECT_EQ(*written, "write " + path.string() + ": not a regular file") << name;
    }
    // /dev/zero never reaches an end, so a reader that accepted it would go on filling memory.
    EXPECT_EQ(read_file_bytes("/dev/zero").error().to_string(), "read /dev/zero: not a regular file");

    // A folder opens; its read fails with the system's own text, as before.
    EXPECT_EQ(read_file_bytes(dir.path()).error().to_string(),
              "read " + dir.path().string() + ": Is a directory (os error 21)");
    ASSERT_TRUE(write_file(dir / "plain.txt", "text"));
    EXPECT_EQ(read_text_file(dir / "plain.txt").value(), "text");
    auto plain = open_file_to_read(dir / "plain.txt");
    ASSERT_TRUE(plain);
    ::close(*plain);
    // The opener leaves the path out, whereas read_file_bytes above puts "read {path}: " in front
    // of the same reason.
    EXPECT_EQ(open_file_to_read(dir / "fifo.png").error().to_string(), "not a regular file");
}

TEST(Files, AtomicWriteLeavesADestinationThatIsNotARegularFile) {
    TempDir dir;
    SpecialFiles special(dir);
    for (const std::string& name : special.names) {
        const auto path = dir / name;
        // symlink_status does not follow links. For link-to-fifo.png it gives the link's own type,
        // so a rename over the link would show as a change from link to regular file.
        const auto before = std::filesystem::symlink_status(path).type();
        auto written = bounded_call([path] { return error_text(write_file_atomic(path, "x")); });
        ASSERT_TRUE(written) << name << ": the write waits";
        EXPECT_EQ(*written, "write " + path.string() + ": not a regular file") << name;
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), before) << name << " is replaced";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<long>(special.names.size()))
        << "no temporary file is left behind";
}

TEST(Files, TheNoFollowOpenerRefusesAllButARegularFileAndNamesIt) {
    TempDir dir;
    SpecialFiles special(dir);
    ASSERT_TRUE(write_file(dir / "plain.part", "abc"));
    std::filesystem::create_symlink("plain.part", dir / "link.part");
    std::filesystem::create_directory(dir / "folder.part");
    const std::string not_regular = "not a regular file";
    // `expected` is "accepted" or the bare reason; the loop adds the path in front. Linux answers
    // an open of a socket, or a non-blocking write open of a FIFO without a reader, with ENXIO,
    // but the table wants the same "not a regular file" for these as for links and folders.
    const struct {
        std::string name;
        int flags;
        std::string expected;
    } cases[] = {
        {"plain.part", O_RDONLY, "accepted"},
        {"plain.part", O_WRONLY | O_APPEND, "accepted"},
        {"new.part", O_WRONLY | O_CREAT | O_EXCL, "accepted"},
        {"link.part", O_RDONLY, not_regular},
        {"link.part", O_WRONLY | O_CREAT, not_regular},
        {"link-to-fifo.png", O_WRONLY, not_regular},
        {"fifo.png", O_RDONLY, not_regular},
        {"fifo.png", O_WRONLY, not_regular},
        {"socket.png", O_WRONLY, not_regular},
        {"folder.part", O_RDONLY, not_regular},
        {"folder.part", O_WRONLY, not_regular},
        {"missing.part", O_WRONLY, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        // Copied out of the row for the same reason as the path: the lambda may outlive this loop.
        const int flags = c.flags;
        auto opened = bounded_call([path, flags]() -> std::string {
            auto fd = open_regular_no_follow(path, flags);
            if (!fd) return fd.error().to_string();
            ::close(*fd);
            return "accepted";
        });
        ASSERT_TRUE(opened) << c.name << ": the open waits";
        EXPECT_EQ(*opened, c.expected == "accepted" ? c.expected : path.string() + ": " + c.expected) << c.name;
    }
    // No case writes or passes O_TRUNC, so the content must be untouched even after the append
    // open and the attempts through link.part.
    EXPECT_EQ(read_text_file(dir / "plain.part").value(), "abc");
}

// Files of procfs and sysfs say they are regular; a read of one may never end.
TEST(Files, KernelFilesAreNotRegularFiles) {
    for (const char* name : {"/proc/self/status", "/proc/kmsg", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        // Only opens the file and never reads it, since a read of /proc/kmsg could wait for the
        // next kernel message.
        const int probe = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) continue;  // not on this machine, or not for this user (/proc/kmsg needs root)
        ::close(probe);
        const std::filesystem::path path = name;
        auto read = bounded_call([path] { return error_text(read_file_bytes(path)); });
        ASSERT_TRUE(read) << name << ": the read waits";
        EXPECT_EQ(*read, "read " + path.string() + ": not a regular file");
    }
}

// A link in a folder that everyone may write and that keeps each entry for its owner (as
// /tmp) is followed only when it is the user's own or the folder owner's, whatever
// fs.protected_symlinks says; another user's link there is refused and its target left alone.
TEST(Files, AtomicWriteFollowsALinkInASharedFolderOnlyFromWhomItMayComeFrom) {
    if (auto why = planting::planting_unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const auto notes = planting::private_notes(dir.path());
    // A link is refused only when three things meet: the folder is sticky and open to all, the
    // link is not the user's own, and it is not the folder owner's. The first row has all three.
    // Each later row changes one of them: the user's own link, a folder owned by the link's owner,
    // and mode 0777 without the sticky bit.
    const struct {
        std::string folder;
        mode_t mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"tmp", 01777, 0, planting::kStranger, false},
        {"tmp-own-link", 01777, 0, 0, true},
        {"tmp-of-the-links-owner", 01777, planting::kStranger, planting::kStranger, true},
        {"open-not-sticky", 0777, 0, planting::kStranger, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Written anew for each row, because a followed link leaves "picture" in the shared
        // target.
        write_file(notes, "root's notes").value();
        const auto link = planting::shared_folder(dir.path(), c.folder, c.mode, c.folder_owner) / "out.png";
        // A link made directly belongs to the user running the test, so a link of another owner
        // has to be planted under that uid.
        if (c.link_owner == 0) {
            std::filesystem::create_symlink(notes, link);
        } else {
            ASSERT_TRUE(planting::plant_link_as(c.link_owner, notes, link));
        }
        EXPECT_EQ(error_text(write_file_atomic(link, "picture")),
                  c.followed ? "accepted" : "write " + link.string() + ": Permission denied (os error 13)");
        EXPECT_EQ(read_text_file(notes).value(), c.followed ? "picture" : "root's notes");
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(mode_of(notes), 0600u);
        // The single entry is the link itself.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(link.parent_path()), {}), 1) << "no temporary file";
    }
}

// Root may write anything, so the permission cases run again as uid 65534 in a child
// process (this same test binary, this one test, told where the files are).
namespace {

// The variable carries the folder to the child and also marks it as the child: the test takes its
// unprivileged part whenever it is set.
constexpr const char* kUnprivilegedDir = "CEDAR_UNPRIVILEGED_DIR";
constexpr uid_t kNobody = 65534;

struct Protected {
    std::string name;
    uid_t owner;
    mode_t mode;
    bool replaced;  // true: the user may write it in place, so it is replaced
};

// The folder lets everyone create and rename, so a rename alone would replace all three files. The
// first denies writing even to its owner, the second gives others only read access, and the third
// is writable by its owner, so it alone is replaced.
const Protected kProtected[] = {
    {"read-only.png", kNobody, 0444, false},
    {"someone-elses.png", 0, 0644, false},
    {"own.png", kNobody, 0640, true},
};

struct stat status_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs in the child as uid 65534, which may read all three files, so the content can be checked
// after a refusal too. Owner and mode must come out unchanged in either case; for own.png that
// means the new file was given the old one's bits.
void check_protected(const std::filesystem::path& dir) {
    for (const Protected& file : kProtected) {
        const auto path = dir / file.name;
        auto written = write_file_atomic(path, "new");
        EXPECT_EQ(error_text(written), file.replaced ? "accepted" : "write " + path.string() + ": Permission denied (os error 13)")
            << file.name;
        EXPECT_EQ(read_text_file(path).value(), file.replaced ? "new" : "old") << file.name;
        const struct stat after = status_of(path);
        EXPECT_EQ(after.st_uid, file.owner) << file.name;
        EXPECT_EQ(after.st_mode & 07777, file.mode) << file.name;
    }
}

}  // namespace

TEST(Files, AtomicWriteRefusesWhatTheUserCouldNotWriteInPlace) {
    // Must come before the root check: the child is not root and would otherwise skip the test
    // instead of running its checks.
    if (const char* dir = std::getenv(kUnprivilegedDir)) return check_protected(dir);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to prepare files of two owners and to act as uid 65534";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder itself lets everyone make files
    for (const Protected& file : kProtected) {
        const auto path = dir / file.name;
        ASSERT_TRUE(write_file(path, "old"));
        ASSERT_EQ(::chown(path.c_str(), file.owner, file.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), file.mode), 0);
    }
    // setpriv changes user and group and drops the supplementary groups, which could otherwise
    // still grant access. /proc/self/exe is resolved here because inside the command it would name
    // another program. The filter limits the child to this one test.
    const std::string command = "env " + std::string(kUnprivilegedDir) + "='" + dir.path().string() +
                                "' setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=Files.AtomicWriteRefusesWhatTheUserCouldNotWriteInPlace 2>&1";
    std::FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    // The output is read to its end before pclose, since a child facing a full pipe would block
    // while the parent waited for it.
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, child)) output.append(buffer, n);
    EXPECT_EQ(::pclose(child), 0) << output;
    // A skipped test also ends with exit status 0, so the status alone would not prove that the
    // checks ran. The summary has to count one passed test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    // Root replaces another user's file and gives it back to them with its mode.
    const auto given = dir / "own.png";
    // The child has already replaced own.png, so it still belongs to uid 65534 with mode 0640. A
    // file newly made by root would belong to root, so the owner and group must have been handed
    // over explicitly.
    ASSERT_TRUE(write_file_atomic(given, "from root"));
    EXPECT_EQ(status_of(given).st_uid, kNobody);
    EXPECT_EQ(status_of(given).st_gid, kNobody);
    EXPECT_EQ(status_of(given).st_mode & 07777, 0640u);
}
