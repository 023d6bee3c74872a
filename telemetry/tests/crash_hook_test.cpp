#include "telemetry/crash_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/thread_name.h"
#include "telemetry/foreign_text.h"
#include "telemetry/telemetry.h"
#include "telemetry/tests/worker_fixture.h"

using namespace cedar;
using namespace cedar::testing;

namespace {

// Sets exactly the given user variables for one scrub case and clears the others.
class UserEnvironment {
public:
    UserEnvironment(const char* profile, const char* home, const char* username, const char* user) {
        set("USERPROFILE", profile);
        set("HOME", home);
        set("USERNAME", username);
        set("USER", user);
    }
    ~UserEnvironment() {
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    void set(const char* name, const char* value) {
        const char* old = ::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::optional<CrashReport> stored_report(const std::filesystem::path& dir) {
    return crash_report_from_json(read_text(dir / kCrashFileName));
}

void panic_on_thread(const char* name, const char* message) {
    std::thread([name, message] {
        if (name) set_thread_name(name);
        panic(message);
    }).join();
}

}  // namespace

TEST(ScrubUserPaths, ReplacesHomeFoldersAndUserNamesBetweenSeparators) {
    struct Case {
        const char *profile, *home, *username, *user, *text, *expected;
    };
    const Case cases[] = {
        {"C:\\Users\\alice", nullptr, nullptr, nullptr, "open C:\\Users\\alice\\AppData\\x failed", "open ~\\AppData\\x failed"},
        {"C:\\Users\\alice", nullptr, nullptr, nullptr, "C:/Users/alice/x", "~/x"},
        {"C:\\Users\\alice", nullptr, nullptr, nullptr, "C:\\Users\\alice2\\x", "~2\\x"},
        {"C:\\Users\\alice", nullptr, "alice", nullptr, "c:\\users\\alice\\x", "c:\\users\\~\\x"},
        {nullptr, nullptr, "bob", nullptr, "D:\\bob\\x and /home/bob/x", "D:\\~\\x and /home/~/x"},
        {nullptr, nullptr, "bob", nullptr, "D:\\data\\bob", "D:\\data\\bob"},
        {nullptr, nullptr, "al", nullptr, "/home/al/x", "/home/al/x"},
        {nullptr, "C:\\", nullptr, nullptr, "C:\\x", "C:\\x"},
        {nullptr, "C:\\x", nullptr, nullptr, "C:\\x\\y", "~\\y"},
        {nullptr, "/home/carol", nullptr, "carol", "/home/carol/a /srv/carol/b /home/carol", "~/a /srv/~/b ~"},
        {nullptr, nullptr, nullptr, nullptr, "/home/dave/x", "/home/dave/x"},
    };
    for (const Case& c : cases) {
        UserEnvironment environment(c.profile, c.home, c.username, c.user);
        EXPECT_EQ(scrub_user_paths(c.text), c.expected) << c.text;
    }
}

TEST(CutToBytes, NeverSplitsACharacter) {
    EXPECT_EQ(cut_to_bytes(std::string(2000, 'a'), 2000).size(), 2000u);
    EXPECT_EQ(cut_to_bytes(std::string(2001, 'a'), 2000).size(), 2000u);
    EXPECT_EQ(cut_to_bytes(std::string(1998, 'a') + "\xe2\x82\xac" + "b", 2000).size(), 1998u);
    EXPECT_EQ(cut_to_bytes(std::string(7998, 'a') + "\xe2\x82\xac", kCrashBacktraceLimit).size(), 7998u);
    EXPECT_EQ(cut_to_bytes("", 0), "");
}

TEST(BuildCrashReport, ScrubsThenCutsMessageAndBacktrace) {
    UserEnvironment environment("C:\\Users\\eve", nullptr, nullptr, nullptr);  // 14 bytes
    std::string message = std::string(1996, 'm') + "C:\\Users\\eve";          // 2010 bytes
    PanicInfo info{message, {"desktop/main.cpp", 12, 5}};
    CrashReport report = build_crash_report(info, "edit-worker", std::string(9000, 'b'));
    EXPECT_EQ(report.message.size(), 1997u);
    EXPECT_EQ(report.location, "desktop/main.cpp:12:5");
    EXPECT_EQ(report.thread, "edit-worker");
    EXPECT_EQ(report.backtrace.size(), 8000u);
    EXPECT_EQ(build_crash_report(PanicInfo{std::nullopt, {"f", 1, 2}}, "t", "").message, "non-string panic payload");
}

TEST(PanickingThreadName, IsTheThreadsOwnNameElseMainOrUnnamed) {
    EXPECT_EQ(panicking_thread_name(), "main");
    std::string named, unnamed;
    std::thread([&] {
        set_thread_name("telemetry");
        named = panicking_thread_name();
    }).join();
    std::thread([&] { unnamed = panicking_thread_name(); }).join();
    EXPECT_EQ(named, "telemetry");
    EXPECT_EQ(unnamed, "unnamed");
    // A thread that a named thread starts is still unnamed; a long name is kept whole.
    std::string started_by_named, long_name;
    std::thread([&] {
        set_thread_name("edit-worker");
        std::thread([&] { started_by_named = panicking_thread_name(); }).join();
        set_thread_name("tools-model-download");
        long_name = panicking_thread_name();
    }).join();
    EXPECT_EQ(started_by_named, "unnamed");
    EXPECT_EQ(long_name, "tools-model-download");
}

TEST(CrashHook, MainThreadPanicWritesTheReportAndExitsWith101) {
    TempDir dir;
    auto crash_dir = dir / "not/yet";
    EXPECT_EXIT(
        {
            init_crash_reports(crash_dir, true);
            panic("invariant broken");
        },
        ::testing::ExitedWithCode(101), "thread 'main' panicked at telemetry/tests/crash_hook_test.cpp:[0-9]+:[0-9]+:\ninvariant broken");
    auto report = stored_report(crash_dir);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "invariant broken");
    EXPECT_EQ(report->thread, "main");
    EXPECT_TRUE(report->location.starts_with("telemetry/tests/crash_hook_test.cpp:")) << report->location;
    EXPECT_NE(report->backtrace.find("0: "), std::string::npos) << report->backtrace;
    struct stat info {};
    ASSERT_EQ(::stat((crash_dir / kCrashFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CrashHook, WorkerPanicEndsOnlyThatThreadAndReleasesItsLocks) {
    TempDir dir;
    EXPECT_EXIT(
        {
            init_crash_reports(dir.path(), true);
            std::mutex lock;
            std::thread([&] {
                set_thread_name("edit-worker");
                std::lock_guard held(lock);
                panic("worker invariant");
            }).join();
            bool released = lock.try_lock();
            std::exit(released ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "thread 'edit-worker' panicked at");
    auto report = stored_report(dir.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->thread, "edit-worker");
    EXPECT_EQ(report->message, "worker invariant");
}

TEST(CrashHook, FirstPanicWinsWhileItsReportWaits) {
    TempDir dir;
    EXPECT_EXIT(
        {
            init_crash_reports(dir.path(), true);
            panic_on_thread("first", "first panic");
            panic_on_thread(nullptr, "second panic");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "thread 'unnamed' panicked at");
    auto report = stored_report(dir.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "first panic");
}

TEST(CrashHook, ExceptionEscapingAThreadIsReportedAndEndsTheProcessWith101) {
    TempDir dir;
    EXPECT_EXIT(
        {
            init_crash_reports(dir.path(), true);
            std::thread([] {
                set_thread_name("tools-worker");
                throw std::runtime_error("escaped");
            }).join();
        },
        ::testing::ExitedWithCode(101), "thread 'tools-worker' panicked at unknown:0:0:\nescaped");
    auto report = stored_report(dir.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "escaped");
    EXPECT_EQ(report->thread, "tools-worker");
}

TEST(ReduceForeignText, DropsPathsAndUrlCredentials) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"filesystem error: cannot open: No such file [/srv/shared/a b.png]",
         "filesystem error: cannot open: No such file [<path>]"},
        {"open /etc/ssl/private/key.pem failed", "open <path> failed"},
        {"bad file '/mnt/Photos/x y.png', stop", "bad file '<path>', stop"},
        {"path=/tmp/q,size=3", "path=<path>,size=3"},
        {"GET https://bob:hunter2@example.test/a?b failed", "GET https://example.test/a?b failed"},
        {"proxy http://user@proxy.test:8080 down", "proxy http://proxy.test:8080 down"},
        {"see file:///var/lib/x.db", "see file://<path>"},
        {"ratio 3/4 and a/b stay", "ratio 3/4 and a/b stay"},
        {"cannot open /home/ann/My Pictures/x.png: denied", "cannot open <path>: denied"},
        {"read /home/ann/My Pictures/Trip 2024/a b/x.png failed", "read <path> failed"},
        {"copy /home/ann/My Pictures/x.png to /srv/out dir/y.png", "copy <path> to <path>"},
        {"at /home/ann/My Pictures/x.png see https://example.test/help", "at <path> see https://example.test/help"},
    };
    for (const Case& c : cases) EXPECT_EQ(reduce_foreign_text(c.text), c.expected) << c.text;
}

TEST(CrashHook, AnEscapedExceptionsPathsAndCredentialsStayOnTheMachine) {
    TempDir dir;
    UserEnvironment environment(nullptr, "/home/eve", nullptr, nullptr);
    EXPECT_EXIT(
        {
            init_crash_reports(dir.path(), true);
            std::thread([] {
                throw std::runtime_error("copy /srv/private/a.png to /home/eve/b.png via ftp://eve:pw@host.test/");
            }).join();
        },
        ::testing::ExitedWithCode(101), "copy");
    auto report = stored_report(dir.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "copy <path> to <path> via ftp://host.test/");
}

TEST(CrashHook, NonTextExceptionIsANonStringPayload) {
    TempDir dir;
    EXPECT_EXIT(
        {
            init_crash_reports(dir.path(), true);
            std::thread([] { throw 42; }).join();
        },
        ::testing::ExitedWithCode(101), "non-string panic payload");
    auto report = stored_report(dir.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "non-string panic payload");
}

TEST(CrashHook, WritesNothingWhenOffOrWhenAReportOrFolderIsInTheWay) {
    TempDir off, taken, blocked;
    EXPECT_EXIT(
        {
            init_crash_reports(off.path(), false);
            panic("off");
        },
        ::testing::ExitedWithCode(101), "panicked at");
    EXPECT_FALSE(std::filesystem::exists(off / kCrashFileName));

    write_text(taken / kCrashFileName, "earlier");
    EXPECT_EXIT(
        {
            init_crash_reports(taken.path(), true);
            panic("later");
        },
        ::testing::ExitedWithCode(101), "later");
    EXPECT_EQ(read_text(taken / kCrashFileName), "earlier");

    std::filesystem::create_directory(blocked / kCrashFileName);
    EXPECT_EXIT(
        {
            init_crash_reports(blocked.path(), true);
            panic("blocked");
        },
        ::testing::ExitedWithCode(101), "blocked");
    EXPECT_TRUE(std::filesystem::is_directory(blocked / kCrashFileName));
}

TEST(CrashHook, WithoutAFolderNothingIsWritten) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EXIT(
        {
            set_crash_reports_enabled(true);
            install_crash_hook();
            panic("no folder");
        },
        ::testing::ExitedWithCode(101), "no folder");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CrashHook, FirstFolderStaysButTheSwitchFollowsTheLastCall) {
    TempDir first, second;
    EXPECT_EXIT(
        {
            init_crash_reports(first.path(), false);
            init_crash_reports(second.path(), true);
            panic("switched on later");
        },
        ::testing::ExitedWithCode(101), "switched on later");
    EXPECT_TRUE(stored_report(first.path()));
    EXPECT_FALSE(std::filesystem::exists(second / kCrashFileName));
}

TEST(CrashHook, EmptyFolderWritesIntoTheWorkingFolder) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EXIT(
        {
            init_crash_reports("", true);
            panic("here");
        },
        ::testing::ExitedWithCode(101), "here");
    std::filesystem::current_path(previous);
    auto report = stored_report(dir.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "here");
}
