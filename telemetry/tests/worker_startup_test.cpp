/*
 * Checks what start_worker does before any message arrives: it loads or creates the install id,
 * takes over the stored queue and deals with a pending crash report. The tests put files in the
 * data folder first, start a worker, then compare its fields, the remaining files and the server's
 * records. A disabled start still needs an id and discards the queue, but leaves the crash report
 * for a later start.
 */
#include <gtest/gtest.h>

#include "telemetry/tests/worker_fixture.h"

using namespace cedar;
using namespace cedar::testing;

namespace {

// The backtrace ends in a newline, so the expected request also shows that it is escaped.
const CrashReport kReport{"boom", "desktop/main.cpp:12:5", "edit-worker", "   0: f\n"};

bool is_lower_hex(const std::string& text) {
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

TEST(InstallId, KeepsAnAcceptedIdAndReplacesAnyOther) {
    struct Case {
        const char* stored;
        const char* expected;  // nullptr: a new id
    };
    // An id needs at least 16 hex digits: 16 and 40 pass, 15 does not. Upper case is lowered and
    // surrounding whitespace is ignored, but hyphens, inner spaces and text that is not UTF-8 are
    // refused.
    const Case cases[] = {
        {"0123456789ABCDEF\n", "0123456789abcdef"},
        {"0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567"},
        {" \xc2\xa0\t0123456789abcdef\xe2\x80\x83\r\n", "0123456789abcdef"},
        {"0123456789abcde", nullptr},
        {"01234567-89ab-cdef-0123-456789abcdef", nullptr},
        {"\xef\xbb\xbf" "0123456789abcdef", nullptr},
        {"0123456789abcdef\xff", nullptr},
        {"01234567 89abcdef0", nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_text(dir / kInstallIdFileName, c.stored);
        std::string id = load_install_id(dir.path());
        if (c.expected != nullptr) {
            EXPECT_EQ(id, c.expected) << c.stored;
            // The cleaned-up form is returned but not written back, so the file keeps its upper
            // case and whitespace.
            EXPECT_EQ(read_text(dir / kInstallIdFileName), c.stored) << "an accepted file stays as it is";
        } else {
            EXPECT_EQ(id.size(), 32u) << c.stored;
            // A new id is stored bare, without a newline.
            EXPECT_EQ(read_text(dir / kInstallIdFileName), id) << c.stored;
        }
    }
}

TEST(InstallId, NewIdCreatesTheFolderAndIsStable) {
    TempDir dir;
    // Neither level exists yet, so loading has to create both.
    auto data_dir = dir / "a/b";
    std::string id = load_install_id(data_dir);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(is_lower_hex(id));
    EXPECT_EQ(read_text(data_dir / kInstallIdFileName), id);
    EXPECT_EQ(load_install_id(data_dir), id);
    TempDir other;
    // Another folder on the same machine gets another id, so the id belongs to the folder and is
    // not derived from the machine.
    EXPECT_NE(load_install_id(other.path()), id);
}

TEST(InstallId, IsOwnerOnlyAndNeverWrittenThroughAPlantedLink) {
    TempDir dir;
    load_install_id(dir.path());
    EXPECT_EQ(std::filesystem::status(dir / kInstallIdFileName).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    TempDir planted;
    // The text is no valid id, which forces a new one to be written. It must replace the link and
    // leave the target untouched.
    write_text(planted / "victim", "not an id");
    std::filesystem::create_symlink(planted / "victim", planted / kInstallIdFileName);
    EXPECT_EQ(load_install_id(planted.path()).size(), 32u);
    EXPECT_EQ(read_text(planted / "victim"), "not an id");
}

TEST_F(WorkerTest, StartRestoresGoodQueueLinesAndRemovesTheFile) {
    // Of these five lines the blank one and the one that is no event are skipped without losing
    // their neighbours. Carriage returns are tolerated, and the last line counts without a
    // newline.
    write_text(queue_file(),
               "{\"e\":\"a\",\"s\":\"old\",\"t\":5}\r\n\r\nnot an event\r\n{\"e\":\"b\",\"d\":1.5}\r\n{\"e\":\"c\"}");
    TelemetryWorker worker = start(true);
    ASSERT_EQ(worker.events.size(), 3u);
    EXPECT_EQ(worker.events[0], (Event{.e = "a", .s = "old", .t = 5}));
    EXPECT_EQ(worker.events[1], (Event{.e = "b", .d = 1.5}));
    EXPECT_EQ(worker.events[2].e, "c");
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
    EXPECT_EQ(worker.telemetry_url, server.base_url() + "/api/telemetry");
    EXPECT_EQ(worker.os, "linux");
    EXPECT_EQ(server.connection_count(), 0u) << "start-up does not upload the queue";
}

// The limit of 500 applies when an upload fails, not when the file is loaded, so all 5000 events
// come back.
TEST_F(WorkerTest, StartRestoresEveryLineOfALongQueue) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += event_to_json({.e = numbered(i)}) + "\n";
    write_text(queue_file(), text);
    TelemetryWorker worker = start(true);
    ASSERT_EQ(worker.events.size(), 5000u);
    EXPECT_EQ(worker.events.back().e, "e4999");
}

TEST_F(WorkerTest, QueueThatIsNotUtf8RestoresNothing) {
    // One bad byte in the second line rejects the whole file, including the good first line, and
    // the file is removed all the same.
    write_text(queue_file(), "{\"e\":\"a\"}\n{\"e\":\"\xff\"}\n");
    EXPECT_TRUE(start(true).events.empty());
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
}

// The two files are treated differently: queued events are thrown away, while the crash report
// stays byte for byte and unsent.
TEST_F(WorkerTest, DisabledStartDropsTheQueueUnreadAndLeavesTheCrashReport) {
    write_text(queue_file(), "{\"e\":\"a\"}\n");
    write_text(crash_file(), crash_report_to_json(kReport));
    TelemetryWorker worker = start(false);
    EXPECT_TRUE(worker.events.empty());
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
    EXPECT_EQ(read_text(crash_file()), crash_report_to_json(kReport));
    EXPECT_EQ(worker.install_id.size(), 32u);
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(WorkerTest, PendingCrashIsSentAndRemovedOnAnyAnswer) {
    // For a crash report any answer settles it, unlike an event batch, which stays queued unless
    // the status is 2xx.
    server.answer_with("500");
    write_text(crash_file(), crash_report_to_json(kReport));
    TelemetryWorker worker = start(true);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request_line"], "POST /api/crash HTTP/1.1");
    EXPECT_EQ(requests[0]["body"],
              R"({"app":"edit","backtrace":"   0: f\n","installId":")" + worker.install_id +
                  R"(","location":"desktop/main.cpp:12:5","message":"boom","os":"linux","thread":"edit-worker","version":"0.7.0"})");
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
}

TEST_F(WorkerTest, PendingCrashStaysWhenNoAnswerComes) {
    ::setenv("CEDARLUME_API_BASE", refusing_base_url().c_str(), 1);
    write_text(crash_file(), crash_report_to_json(kReport));
    // The refusing address was set after SetUp and before this start, which reads it. Without an
    // answer the report stays for another start.
    start(true);
    EXPECT_EQ(read_text(crash_file()), crash_report_to_json(kReport));
}

TEST_F(WorkerTest, CrashFileThatDoesNotReadIsRemovedUnsent) {
    // Text after a complete JSON value makes the report unreadable. It is then deleted without
    // being sent, so it cannot come up again at the next start.
    write_text(crash_file(), crash_report_to_json(kReport) + " trailing");
    start(true);
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(WorkerTest, EmptyDataFolderMeansTheWorkingFolder) {
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    write_text(kQueueFileName, "{\"e\":\"a\"}\n");
    // Called while the test folder is the working folder, so the queue and the id are looked up
    // there.
    TelemetryWorker worker = start_worker(WorkerArgs{"", "edit", "0.7.0", true, kSessionId, clock.now});
    // Restored before the checks, which use full paths and so prove that the files were handled in
    // the test folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(worker.events.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
    EXPECT_EQ(read_text(dir / kInstallIdFileName), worker.install_id);
}
