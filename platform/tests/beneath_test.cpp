#include "platform/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (std::string_view refused : {"../outside.png", "deep/../../outside.png", "absolute-out.png",
                                     "relative-out.png", "absolute-in.png", "magic/etc/hostname",
                                     "root/etc/hostname", "deep", "missing.png", "/etc/hostname", ""}) {
        EXPECT_FALSE(open(refused)) << refused;
    }
}

TEST_P(OpenBeneath, AFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo((dir / "view" / "pipe.png").c_str(), 0600), 0);
    auto opening = std::async(std::launch::async, [&] { return open("pipe.png"); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open((dir / "view" / "pipe.png").c_str(), O_WRONLY));  // lets the blocked open go
        FAIL() << "opening a FIFO waited for a writer";
    }
    auto opened = opening.get();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "not a regular file");
}

INSTANTIATE_TEST_SUITE_P(BothWays, OpenBeneath, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "walk" : "openat2"; });

}  // namespace
}  // namespace cedar
