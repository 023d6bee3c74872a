/*
 * Runs the same set of openings against both ways of opening a file beneath a folder, openat2 and
 * the step-by-step walk, and expects the same answers from each. The fixture builds a folder with
 * files, links that lead in and out, and one file outside it. A separate test blocks openat2 with
 * a seccomp filter on a thread of its own, to show that the ordinary entry point then takes the
 * walk.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <thread>

#include <chrono>
#include <fstream>
#include <future>

#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::TempDir;
// The parameter: whether the step-by-step walk is used in place of openat2.
class OpenBeneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "view" / "deep");
        // Each file holds its own relative name, so sizes differ: "view/1.png" has 10 bytes and
        // "view/deep/2.png" 15. A size taken from the wrong file would show.
        for (const char* name : {"view/1.png", "view/deep/2.png", "outside.png"}) std::ofstream(dir / name) << name;
        std::filesystem::create_symlink(dir / "outside.png", dir / "view" / "absolute-out.png");
        std::filesystem::create_symlink("../outside.png", dir / "view" / "relative-out.png");
        std::filesystem::create_symlink(dir / "view" / "1.png", dir / "view" / "absolute-in.png");
        std::filesystem::create_symlink("/proc/self/root", dir / "view" / "magic");
        std::filesystem::create_directory_symlink("/", dir / "view" / "root");
    }
    Result<OpenedFile> open(std::string_view relative) {
        return GetParam() ? open_beneath_by_walk(dir / "view", relative) : open_beneath(dir / "view", relative);
    }
    TempDir dir;
};

TEST_P(OpenBeneath, OpensRegularFilesInsideAndNothingElse) {
    for (std::string_view inside : {"1.png", "deep/2.png", "./deep//2.png"}) {
        auto opened = open(inside);
        ASSERT_TRUE(opened) << inside << ": " << opened.error().message();
        EXPECT_EQ(opened->size, std::filesystem::file_size(dir / "view" / inside));
        EXPECT_EQ(::fcntl(opened->handle.get(), F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
    }
    // The list covers leaving by "..", by links and by an absolute path, and also a folder, a
    // missing name and an empty one. absolute-in.png leads to a file inside the folder and is
    // refused all the same.
    for (std::string_view refused : {"../outside.png", "deep/../../outside.png", "absolute-out.png",
                                     "relative-out.png", "absolute-in.png", "magic/etc/hostname",
                                     "root/etc/hostname", "deep", "missing.png", "/etc/hostname", ""}) {
        EXPECT_FALSE(open(refused)) << refused;
    }
}

TEST_P(OpenBeneath, AFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo((dir / "view" / "pipe.png").c_str(), 0600), 0);
    auto opening = std::async(std::launch::async, [&] { return open("pipe.png"); });
    // The future from std::async waits for its task when destroyed, so a blocked open has to be
    // released before FAIL leaves the test.
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open((dir / "view" / "pipe.png").c_str(), O_WRONLY));  // lets the blocked open go
        FAIL() << "opening a FIFO waited for a writer";
    }
    auto opened = opening.get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "not a regular file");
}

// Makes the calling thread's openat2 fail with EPERM, as a sandbox that refuses system
// calls it does not know answers; other threads are not affected.
bool refuse_openat2_on_this_thread() {
    // The filter loads the system call's number. When it is openat2 the jump goes on to the next
    // statement, which returns EPERM; otherwise it skips one and allows the call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges the kernel takes a filter only after no_new_privs is set, hence the
    // order. A filter cannot be removed again, so the calling thread keeps it until it ends.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(OpenBeneathInASandbox, ARefusedOpenat2FallsBackToTheWalk) {
    TempDir dir;
    std::filesystem::create_directories(dir / "view");
    std::ofstream(dir / "view" / "1.png") << "picture";
    std::filesystem::create_symlink("1.png", dir / "view" / "alias.png");
    std::thread sandboxed([&] {
        ASSERT_TRUE(refuse_openat2_on_this_thread());
        open_how how{.flags = O_RDONLY, .mode = 0, .resolve = RESOLVE_BENEATH};
        ASSERT_EQ(::syscall(SYS_openat2, AT_FDCWD, (dir / "view" / "1.png").c_str(), &how, sizeof how), -1);
        ASSERT_EQ(errno, EPERM) << "the sandbox is in place";
        auto opened = open_beneath(dir / "view", "1.png");
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(opened->size, 7u);
        // alias.png points to 1.png in the same folder, so it is refused for being a link, not for
        // where it leads.
        EXPECT_FALSE(open_beneath(dir / "view", "alias.png")) << "the walk follows no link";
    });
    sandboxed.join();
}

INSTANTIATE_TEST_SUITE_P(BothWays, OpenBeneath, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "walk" : "openat2"; });

}  // namespace
}  // namespace cedar
