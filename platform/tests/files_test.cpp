#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/tests/temp_dir.h"

using namespace cedar;
using cedar::testing::TempDir;

TEST(Files, WriteThenReadBack) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir / "a.bin", std::string_view("\x01\x02\xFF", 3)));
    EXPECT_EQ(read_file_bytes(dir / "a.bin").value(), (std::vector<uint8_t>{1, 2, 255}));
    ASSERT_TRUE(write_file(dir / "a.bin", "x"));  // truncates
    EXPECT_EQ(read_text_file(dir / "a.bin").value(), "x");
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
    EXPECT_EQ(bad.error().chain().back(), "stream did not contain valid UTF-8");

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
    auto refused = write_file_atomic(target, "third");
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) {  // root ignores folder permissions
        EXPECT_FALSE(refused);
    }
    EXPECT_EQ(read_text_file(target).value(), refused ? "third" : "second");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

    // A target that is a folder cannot be replaced: error, and no stray temporary file.
    ASSERT_TRUE(ensure_dir(dir / "taken"));
    EXPECT_FALSE(write_file_atomic(dir / "taken", "x"));
    entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    EXPECT_EQ(entries, 2u);
}

namespace {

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

    mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    ASSERT_TRUE(write_file_atomic(dir / "fresh.png", "x"));
    EXPECT_EQ(mode_of(dir / "fresh.png"), 0666u & ~umask_now) << "a new file gets the usual mode";

    ASSERT_TRUE(ensure_dir(dir / "real"));
    ASSERT_TRUE(write_file(dir / "real/target.txt", "before"));
    std::filesystem::create_symlink("real/target.txt", dir / "link.txt");
    ASSERT_TRUE(write_file_atomic(dir / "link.txt", "after"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt")) << "the link stays a link";
    EXPECT_EQ(read_text_file(dir / "real/target.txt").value(), "after");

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
