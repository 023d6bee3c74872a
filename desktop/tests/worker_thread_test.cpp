#include "desktop/worker_thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/files.h"
#include "platform/tests/temp_dir.h"
#include "telemetry/records.h"
#include "telemetry/telemetry.h"

namespace cedar {
namespace {

// A worker whose job throws with a file name in its text ends alone, and its crash report
// keeps the folder names on the machine, as for any exception a library raises. The crash
// hook is process-wide, so the worker runs in a child process of its own: a plain fork, as
// this binary links Oniguruma, whose regcomp shadows the C library's, and the sanitizer
// build's regexec then hangs in the matching that death tests do.
TEST(WorkerThread, AnEscapingExceptionIsReportedWithoutItsPaths) {
    testing::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        init_crash_reports(dir.path(), true);
        start_worker("edit-worker", [] { throw std::runtime_error("cannot decode /srv/shared/My Pictures/x.png: bad header"); });
        // The process goes on; wait (bounded) for the report the worker's end leaves.
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir / kCrashFileName); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::_exit(std::filesystem::exists(dir / kCrashFileName) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the worker's end ended the process, or left no report";
    auto text = read_text_file(dir / kCrashFileName);
    ASSERT_TRUE(text) << text.error().to_string();
    auto report = crash_report_from_json(*text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "worker failed: cannot decode <path>: bad header");
    EXPECT_EQ(report->thread, "edit-worker");
}

}  // namespace
}  // namespace cedar
