/*
 * Runs download_files against a loopback server and pins down what it returns, what it leaves on
 * disk, which requests it sends and which progress it reports. A typical test serves files, which
 * fills the manifest and the expected contents, plants partial or final files, sets faults, and
 * calls download(). Manifest, hooks, events, faults and the request log last for the whole test,
 * so a repeated call starts from what the earlier one left unless the test resets it. Tests that
 * step in during a transfer run it on a second thread, wait for a sign of progress, act, and join
 * before they read the result.
 */
#include "desktop/models/download.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "desktop/models/tests/download_fixture.h"
#include "desktop/models/tests/silent_listener.h"

namespace cedar {
namespace {

using testing::DownloadFixture;
using testing::DownloadServer;
using testing::file_text;
using testing::request_header;
using testing::SilentListener;
using testing::write_text;
using Clock = std::chrono::steady_clock;

using Downloads = DownloadFixture;

// The error expected when the partial file's name no longer leads to the file the transfer was
// working on. It is built from the full path, so callers pass part_path().
std::string replaced_text(const std::filesystem::path& part) {
    return part.string() + ": replaced during the download. It will start afresh on retry";
}

// A clock that moves by `step` at every reading.
SteadyNow stepping_clock(Clock::duration step) {
    // The time point lives behind a shared pointer so that copies of the returned callable go on
    // from one common reading. It starts an hour in, which leaves a negative step room to count
    // down.
    auto now = std::make_shared<Clock::time_point>(Clock::time_point(std::chrono::hours(1)));
    // Moves the time first and then returns it, so the first reading is already one step past the
    // hour.
    return [now, step] { return *now += step; };
}

// The sizes add up to 300,000 + 1 + 70,000 = 370,001, the figure in the single event. With a step
// of zero no time passes between readings, so the only report left is the one that closes the set.
TEST_F(Downloads, FetchesEveryFileAndReportsTheSetTotalOnce) {
    serve("a.bin", 300'000);
    serve("b.bin", 1);
    serve("c.json", 70'000);
    hooks.now = stepping_clock(Clock::duration(0));
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    ASSERT_EQ(events.size(), 1u) << "a frozen clock: no file's body took 200 ms";
    EXPECT_EQ(write_json(events[0].to_json()), R"({"received":370001,"total":370001})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["request_line"], "GET /set/a.bin HTTP/1.1");
    EXPECT_EQ(requests[2]["request_line"], "GET /set/c.json HTTP/1.1");
    // No partial file existed, so none of the requests may carry a range. The lookup ignores case,
    // which is why both "range" and "Range" work in these tests.
    for (const Json& request : requests) EXPECT_EQ(request_header(request, "range"), "");
}

// Length alone decides here whether a final file is complete: a.bin has its 5,000 bytes and is not
// requested, while b.bin has 6,001 instead of 6,000 and is. Its 1,000-byte partial file is still
// used, so the request starts at byte 1000 and the result replaces the overlong file.
TEST_F(Downloads, CompleteFilesAreSkippedAndAWrongFinalLengthIsFetchedAgain) {
    serve("a.bin", 5000);
    serve("b.bin", 6000);
    write_text(final_path(0), contents[0]);
    write_text(final_path(1), contents[1] + "x");
    write_text(part_path(1), contents[1].substr(0, 1000));
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request_line"], "GET /set/b.bin HTTP/1.1");
    EXPECT_EQ(request_header(requests[0], "Range"), "bytes=1000-");

    // The log still holds the one request of the first call, so a count of 1 means that this call
    // sent none. It reports 5,000 + 6,000 = 11,000 bytes all the same, in one event.
    events.clear();
    ASSERT_EQ(error_of(download()), "success");
    EXPECT_EQ(server.requests().size(), 1u) << "nothing left to fetch";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].received, 11'000u);
}

// The total is 10,000 + 2,000,000 + 1,000,000 = 3,010,000 and includes bytes that were on disk
// before the call. Counting starts at 11,000: the complete file plus the 1,000 bytes of the
// partial one.
TEST_F(Downloads, ProgressCountsCompleteFilesAndResumedBytes) {
    serve("done.bin", 10'000);
    serve("resumed.bin", 2'000'000);
    serve("fresh.bin", 1'000'000);
    write_text(final_path(0), contents[0]);
    write_text(part_path(1), contents[1].substr(0, 1000));
    hooks.now = stepping_clock(std::chrono::milliseconds(200));  // every chunk is 200 ms after the last reading
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    ASSERT_GE(events.size(), 3u);
    EXPECT_GT(events[0].received, 10'000u + 1000u) << "the first event follows the first chunk";
    // The upper bound is the complete file plus the whole of resumed.bin, since fresh.bin cannot
    // have contributed to the first chunk.
    EXPECT_LE(events[0].received, 2'010'000u);
    // The last event is left out of the strict comparison because it repeats the figure of the one
    // before it.
    for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_GT(events[i].received, events[i - 1].received);
    for (const DownloadProgress& event : events) EXPECT_EQ(event.total, 3'010'000u);
    EXPECT_EQ(events.back().received, 3'010'000u);
    EXPECT_EQ(events[events.size() - 2].received, 3'010'000u) << "the last chunk's event, then the final one";
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(request_header(requests[0], "Range"), "bytes=1000-");
    EXPECT_EQ(request_header(requests[1], "Range"), "");
}

// Each reading is a second before the previous one. A negative interval must not be taken for a
// long one, or events would follow during the body; only the closing event is expected.
TEST_F(Downloads, AClockReadingEarlierThanTheLastEventCountsAsNoTime) {
    serve("a.bin", 2'000'000);
    hooks.now = stepping_clock(-std::chrono::seconds(1));
    ASSERT_EQ(error_of(download()), "success");
    ASSERT_EQ(events.size(), 1u);
}

// Each fault meets a partial file of the first 1,000 bytes; a second call without the
// fault must then finish the file from whatever the first one left.
TEST_F(Downloads, RepliesThatCannotBeWrittenAsTheFile) {
    constexpr size_t kSize = 300'000;
    struct Case {
        Json fault;
        std::string error;
        size_t part_after;  // bytes of the partial file after the failed call
    } cases[] = {
        {{{"status", 404}}, "downloading a.bin: HTTP status 404 Not Found", 1000},
        {{{"status", 416}}, "downloading a.bin: HTTP status 416 Range Not Satisfiable", 1000},
        {{{"status", 500}}, "downloading a.bin: HTTP status 500 Internal Server Error", 1000},
        {{{"status", 203}}, "downloading a.bin: HTTP status 203 Non-Authoritative Information", 1000},
        {{{"status", 299}}, "downloading a.bin: HTTP status 299 <unknown status code>", 1000},
        {{{"range_shift", 5}}, "downloading a.bin: the reply's range starts at byte 1005, not at byte 1000", 1000},
        {{{"short", 10}}, "a.bin: got 299990 bytes, expected 300000. It will resume on retry", 299'990},
        {{{"lie", 10}}, "a.bin interrupted: transfer closed with 10 bytes remaining to read", 299'990},
        {{{"extra", 1}}, "a.bin: got 300001 bytes, expected 300000. It will resume on retry", 300'000},
        {{{"ignore_range", true}}, "success", 0},
        {{{"status", 302}, {"location", "/moved/a.bin"}}, "success", 0},
    };
    // The reference stays valid for the whole loop because the fixture keeps the contents in a
    // deque.
    const std::string& bytes = serve("a.bin", kSize);
    std::filesystem::create_directories(served.path() / "moved");
    write_text(served.path() / "moved" / "a.bin", bytes);
    for (const Case& test : cases) {
        SCOPED_TRACE(write_json(test.fault));
        // A final file of the listed size would be skipped without a request, so the one left by
        // the previous round has to go before the fault can be met.
        std::filesystem::remove(final_path(0));
        write_text(part_path(0), bytes.substr(0, 1000));
        server.set_faults({{"/set/a.bin", test.fault}});
        // The log grows over all rounds, and a redirect adds two entries in one call. Remembering
        // its length gives the index of this call's first request.
        size_t before = server.requests().size();
        EXPECT_EQ(error_of(download()), test.error);
        EXPECT_EQ(request_header(server.requests().at(before), "Range"), "bytes=1000-");
        // Two faults do no harm. A server that ignores the range sends the whole file, which
        // replaces the 1,000 bytes, and a redirect leads to the same bytes elsewhere. Their
        // part_after is not used, since no partial file remains.
        if (test.error == "success") {
            expect_all_final();
            continue;
        }
        std::string part = file_text(part_path(0));
        EXPECT_EQ(part.size(), test.part_after);
        // What is kept must be a true prefix of the file, or a later resume would join mismatched
        // pieces. For the extra byte the error counts 300,001 received, yet the partial file holds
        // only the 300,000 listed.
        EXPECT_EQ(part.substr(0, kSize), bytes.substr(0, std::min(part.size(), kSize)));
        EXPECT_FALSE(std::filesystem::exists(final_path(0)));

        server.set_faults(Json::object());
        before = server.requests().size();
        EXPECT_EQ(error_of(download()), "success");
        expect_all_final();
        // A partial file of 299,990 bytes is resumed with "bytes=299990-". One of 300,000 has
        // nothing left to ask for, so no range is sent and the file is fetched from the start.
        std::string resumed_from = test.part_after < kSize ? "bytes=" + std::to_string(test.part_after) + "-" : "";
        EXPECT_EQ(request_header(server.requests().at(before), "Range"), resumed_from);
    }
}

TEST_F(Downloads, RedirectsCarryTheRangeToTheirTarget) {
    const std::string& bytes = serve("a.bin", 50'000);
    std::filesystem::create_directories(served.path() / "moved");
    write_text(served.path() / "moved" / "a.bin", bytes);
    // The location is a full address here, whereas the redirect among the faulty replies above
    // gives only a path. The second request must still ask from byte 700, because the partial file
    // keeps its first 700 bytes.
    server.set_faults({{"/set/a.bin", {{"status", 307}, {"location", server.base_url() + "/moved/a.bin"}}}});
    write_text(part_path(0), bytes.substr(0, 700));
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["request_line"], "GET /moved/a.bin HTTP/1.1");
    EXPECT_EQ(request_header(requests[1], "Range"), "bytes=700-");
}

TEST_F(Downloads, AddressesThatCannotBeReached) {
    serve("a.bin", 10);
    struct Case {
        std::string base;
        std::string error_start;
    } cases[] = {
        {"127.0.0.1:1/set", "downloading a.bin: invalid URL `127.0.0.1:1/set/a.bin`: "},
        {"localhost:1/set", "downloading a.bin: invalid URL `localhost:1/set/a.bin`: Unsupported URL scheme"},
        {"ftp://127.0.0.1/set", "downloading a.bin: unsupported URL scheme `ftp`"},
        {"", "downloading a.bin: invalid URL `/a.bin`: "},
        {server.base_url().substr(0, server.base_url().rfind(':')) + ":1/set",
         "downloading a.bin: Failed to connect to 127.0.0.1 port 1"},
    };
    // The manifest entry is reused with another base each time, and the file name is appended
    // after a slash, so an empty base becomes "/a.bin". The last case keeps the server's own
    // scheme and host but swaps its port for 1.
    for (const Case& test : cases) {
        manifest[0].base_url = test.base;
        std::string error = error_of(download());
        EXPECT_TRUE(error.starts_with(test.error_start)) << error;
        // A request that fails before a reply must not leave an empty partial file behind.
        EXPECT_FALSE(std::filesystem::exists(part_path(0))) << test.base;
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

// The fixture's server speaks plain HTTP, so this test builds its own server and folders. The
// listed size of 3 matches "abc", which leaves the certificate as the reason for the failure.
TEST(DownloadsOverTls, ASelfSignedCertificateIsRefused) {
    testing::TempDir served;
    testing::TempDir target;
    std::filesystem::create_directories(served.path() / "set");
    testing::write_text(served.path() / "set" / "a.bin", "abc");
    DownloadServer server(served.path(), true);
    auto result = download_files(target.path(), {{"a.bin", server.base_url() + "/set", 3}}, DownloadHooks{});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("downloading a.bin: SSL certificate problem: self-signed"))
        << result.error().message();
    EXPECT_FALSE(std::filesystem::exists(target.path() / "a.bin.part"));
}

TEST_F(Downloads, CancelIsSeenAtTheNextChunkAndTheNextCallResumes) {
    serve("first.bin", 20'000);
    serve("second.bin", 1'000'000);
    server.set_faults({{"/set/second.bin", {{"hold_after", 65'536}}}});
    Result<void> result;
    std::thread transfer([&] { result = download(); });
    // Waits for both sides: the server has stopped sending, and the client has written all 65,536
    // bytes. Without the second condition the size checked after the cancel would depend on
    // timing.
    ASSERT_TRUE(held_with_part(1, 65'536));
    // The flag is set before the body goes on, so the next chunk to arrive finds it set and is not
    // written.
    hooks.cancel.set();
    server.release();
    transfer.join();
    EXPECT_EQ(error_of(result), "download cancelled");
    EXPECT_EQ(file_text(final_path(0)), contents[0]);
    EXPECT_EQ(file_text(part_path(1)), contents[1].substr(0, 65'536));

    // The old flag is still set and would cancel the second call too. The faults are cleared as
    // well, or the resumed body could be held again.
    hooks.cancel = CancelFlag();
    server.set_faults(Json::object());
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    auto requests = server.requests();
    // One request for first.bin and two for second.bin: the file completed before the cancel is
    // not fetched again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2]["request_line"], "GET /set/second.bin HTTP/1.1");
    EXPECT_EQ(request_header(requests[2], "Range"), "bytes=65536-");
}

TEST_F(Downloads, CancelSeenAtTheReplyNeverTruncatesThePartialFile) {
    const std::string& bytes = serve("a.bin", 10'000);
    write_text(part_path(0), bytes.substr(0, 1000));
    server.set_faults({{"*", {{"ignore_range", true}}}});  // a 200 would truncate the partial file
    hooks.cancel.set();
    EXPECT_EQ(error_of(download()), "download cancelled");
    // The reply would have carried the whole file from byte 0. The 1,000 bytes survive only if the
    // cancel is seen before the partial file is opened for a fresh start.
    EXPECT_EQ(file_text(part_path(0)), bytes.substr(0, 1000));
    // The server logs the request after reading it, which may come after the cancel.
    EXPECT_TRUE(DownloadServer::wait_for([&] { return server.requests().size() == 1; }))
        << "the flag is not tested before the request";
}

// A host that keeps the call waiting, in each phase from the connect to the body: the
// cancel ends the call at once, not when the connect limit (30 s) or the stall limit
// (60 s) runs out, and the partial file keeps its bytes.
TEST_F(Downloads, CancelWhileTheHostKeepsTheCallWaiting) {
    const std::string& bytes = serve("a.bin", 300'000);
    SilentListener full(SilentListener::Kind::full_queue);
    // The connect phase means something only if the listener really leaves new connections
    // hanging, so this is checked first.
    ASSERT_TRUE(full.new_connections_hang());
    SilentListener mute(SilentListener::Kind::never_answers);
    size_t asked = 0;
    // Captures the count by reference: each phase stores the log's length just before its call,
    // and the wait ends once one more request has been recorded.
    auto request_arrived = [&] { return DownloadServer::wait_for([&] { return server.requests().size() > asked; }); };
    struct Phase {
        const char* name;
        std::string base;
        std::function<bool()> reached;
        Json fault;
    } phases[] = {
        {"connect", full.address("http"), [] { return true; }, Json::object()},
        {"TLS handshake", mute.address("https"), [&] { return mute.first_byte() == 0x16; }, Json::object()},
        {"waiting for the reply", server.base_url(), request_arrived, {{"silent", true}}},
        {"body", server.base_url(), request_arrived, {{"hold_after", 0}}},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        manifest[0].base_url = phase.base + "/set";
        server.set_faults({{"*", phase.fault}});
        write_text(part_path(0), bytes.substr(0, 1000));
        // Each phase needs an unset flag, since the previous one ended by setting it.
        hooks.cancel = CancelFlag();
        asked = server.requests().size();
        Result<void> result;
        std::thread transfer([&] { result = download(); });
        EXPECT_TRUE(phase.reached());
        // Reaching a phase shows that it has begun, and for the connect there is no sign to wait
        // for at all. The pause gives the client time to settle into its wait before the cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto cancelled_at = Clock::now();
        hooks.cancel.set();
        transfer.join();
        // Five seconds leaves room for a slow machine yet stays far below the 30 and 60 second
        // limits, so passing means that the cancel ended the call and not a timeout.
        EXPECT_LT(Clock::now() - cancelled_at, std::chrono::seconds(5));
        EXPECT_EQ(error_of(result), "download cancelled");
        EXPECT_EQ(file_text(part_path(0)), bytes.substr(0, 1000));
    }
    // The last phase leaves the server holding a body; this lets it go on.
    server.release();
}

// Hosts with which no connection is ever made: a full listen queue leaves the client's
// connect unanswered, and a host that takes the connection but never answers the TLS
// handshake leaves it in the handshake.
struct Unconnectable {
    SilentListener::Kind kind;
    // The scheme belongs to the kind of host. Over plain http a host that accepts but never
    // answers would count as connected, and the call would be waiting for a reply instead.
    const char* scheme;
};
constexpr Unconnectable kUnconnectable[] = {
    {SilentListener::Kind::full_queue, "http"},
    {SilentListener::Kind::never_answers, "https"},
};

// Also when the flag was set before the transfer began: the request is still tried, as
// every request is, and only a request that has gone out is cancelled.
TEST_F(Downloads, AConnectionNotMadeWithinTheConnectLimitFailsTheRequest) {
    const std::string& bytes = serve("a.bin", 1000);
    // Shortens the limit to keep the test quick; the same second appears in the expected error
    // text.
    hooks.connect_limit = std::chrono::seconds(1);
    // Takes the base to download from, the host the error must name, and the states of the cancel
    // flag to try. The partial file is written once per base, so the second try also shows that
    // the first left its 100 bytes alone.
    auto expect_failure = [&](const std::string& base, const std::string& host, std::vector<bool> set_before) {
        SCOPED_TRACE(base);
        manifest[0].base_url = base;
        write_text(part_path(0), bytes.substr(0, 100));
        for (bool set : set_before) {
            hooks.cancel = CancelFlag();
            // Even with the flag already set, the expected error is the connect failure and not
            // "download cancelled".
            if (set) hooks.cancel.set();
            EXPECT_EQ(error_of(download()), "downloading a.bin: could not connect to " + host + " within 1 second");
            EXPECT_EQ(file_text(part_path(0)), bytes.substr(0, 100));
        }
    };
    for (const Unconnectable& host : kUnconnectable) {
        SilentListener listener(host.kind);
        expect_failure(listener.address(host.scheme) + "/set", "127.0.0.1", {false, true});
    }
    // A redirect's own connection has the same limit, and the text names its host.
    SilentListener full(SilentListener::Kind::full_queue);
    std::string moved = full.address("http");
    // Both names lead to the loopback listener, but the first server is reached as 127.0.0.1. An
    // error naming localhost can therefore only mean the redirect's target.
    moved.replace(moved.find("127.0.0.1"), 9, "localhost");
    server.set_faults({{"*", {{"status", 307}, {"location", moved + "/set/a.bin"}}}});
    expect_failure(server.base_url() + "/set", "localhost", {false});
}

TEST_F(Downloads, AnEndlessBodyStopsAtTheListedSize) {
    const std::string& bytes = serve("a.bin", 300'000);
    server.set_faults({{"*", {{"endless", true}}}});
    std::string error = error_of(download());
    // The count passes 300,000 by however much the last chunk brought, so only its first digit and
    // the rest of the sentence are fixed.
    EXPECT_TRUE(error.starts_with("a.bin: got 3")) << error;
    EXPECT_TRUE(error.ends_with(" bytes, expected 300000. It will resume on retry")) << error;
    // The surplus is counted in the error but not kept: the partial file ends at the listed size.
    EXPECT_EQ(std::filesystem::file_size(part_path(0)), 300'000u);

    server.set_faults(Json::object());
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    EXPECT_EQ(file_text(final_path(0)), bytes);
    EXPECT_EQ(request_header(server.requests().back(), "Range"), "") << "the full partial file is fetched afresh";
}

// What is planted at the partial file's name (a link to a file shorter or longer than the
// listed size, a FIFO with or without a reader) fails the download and is left as it was.
TEST_F(Downloads, WhatIsPlantedAtThePartialFileNameIsLeftAlone) {
    serve("a.bin", 5000);
    std::filesystem::path victim = served.path() / "victim";
    struct Case {
        std::string planted;
        std::string error;
    } cases[] = {
        {"link to 10 bytes", part_path(0).string() + ": not a regular file"},
        {"link to 9000 bytes", part_path(0).string() + ": not a regular file"},
        {"FIFO", part_path(0).string() + ": not a regular file"},
        {"FIFO with a reader", part_path(0).string() + ": not a regular file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.planted);
        // Removes the planted link or FIFO itself, not the file a link leads to. It comes before
        // the victim is rewritten, so each round starts with the name free.
        std::filesystem::remove(part_path(0));
        // The two sizes lie on either side of the listed 5,000 bytes, so neither a resume nor a
        // fresh start through the link could pass unnoticed in the comparison below.
        std::string victim_bytes(test.planted.ends_with("9000 bytes") ? 9000 : 10, 'v');
        write_text(victim, victim_bytes);
        int reader = -1;
        if (test.planted.starts_with("link")) {
            std::filesystem::create_symlink(victim, part_path(0));
        } else {
            ASSERT_EQ(::mkfifo(part_path(0).c_str(), 0600), 0);
            // Opening a FIFO for reading without blocking succeeds with no writer present. While
            // this end is open, a writer's open would succeed too, so the download has to refuse
            // the file for its type and not because the open fails.
            if (test.planted.ends_with("reader")) reader = ::open(part_path(0).c_str(), O_RDONLY | O_NONBLOCK);
        }
        EXPECT_EQ(error_of(download()), test.error);
        if (reader >= 0) ::close(reader);
        EXPECT_EQ(file_text(victim), victim_bytes);
        // Looks at the name itself. Following the link would report the victim, which is a regular
        // file.
        auto planted = std::filesystem::symlink_status(part_path(0));
        EXPECT_FALSE(std::filesystem::is_regular_file(planted)) << "still planted";
        EXPECT_FALSE(std::filesystem::exists(final_path(0)));
    }
}

// The one file is already in place, so no request goes out that could be cancelled, and the set
// counts as done even with the flag set.
TEST_F(Downloads, CancelWhenOnlyCompleteFilesRemainHasNoEffect) {
    serve("a.bin", 100);
    write_text(final_path(0), contents[0]);
    hooks.cancel.set();
    EXPECT_EQ(error_of(download()), "success");
}

TEST_F(Downloads, AStalledBodyEndsAsInterrupted) {
    serve("a.bin", 500'000);
    // Nothing of the body arrives, so the client's speed window is empty from the start.
    server.set_faults({{"*", {{"hold_after", 0}}}});
    // One second replaces the longer stall limit and shows up in the error text as "the last 1
    // seconds".
    hooks.stall_limit = std::chrono::seconds(1);
    EXPECT_EQ(error_of(download()),
              "a.bin interrupted: Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");
    EXPECT_EQ(file_text(part_path(0)), "");
    server.release();
}

TEST_F(Downloads, AFailedRenameKeepsTheCompletePartialFileUntilItsNextTurn) {
    serve("a.bin", 4000);
    // A folder with something in it stands at the final name. It does not count as the finished
    // file, so the body is fetched in full and only the last step, the rename, fails.
    std::filesystem::create_directories(final_path(0) / "in-the-way");
    EXPECT_EQ(error_of(download()), "Is a directory (os error 21)");
    EXPECT_EQ(file_text(part_path(0)), contents[0]);
    std::filesystem::remove_all(final_path(0));
    ASSERT_EQ(error_of(download()), "success");
    expect_all_final();
    // Index 1 is the second call's request. All 4,000 bytes were already there, but they are not
    // simply renamed into place.
    EXPECT_EQ(request_header(server.requests().at(1), "Range"), "") << "a partial file at its size is fetched afresh";
}

TEST_F(Downloads, FileErrorsAreTheSystemsOwnText) {
    serve("a.bin", 4000);
    // A plain file stands where a folder is needed, so creating "file/models" fails before any
    // transfer.
    write_text(target.path() / "file", "");
    EXPECT_EQ(error_of(download_files(target.path() / "file" / "models", manifest, hooks)),
              "Not a directory (os error 20)");
    std::filesystem::create_directories(part_path(0));  // a folder where the partial file goes
    EXPECT_EQ(error_of(download()), part_path(0).string() + ": not a regular file");
}

// A partial file that is also another file's name (a hard link planted before the download
// or while its request is out) is never written: our name goes, the other file keeps its
// bytes, and the file is fetched afresh.
TEST_F(Downloads, APartialFileWithAnotherNameIsSetAsideAndTheOtherFileKept) {
    serve("a.bin", 5000);
    const auto notes = target.path() / "notes.txt";
    const std::string replaced = replaced_text(part_path(0));
    const struct {
        std::string when;
        bool earlier_part;  // a partial file of 1,000 bytes was there, so the request asks for the rest
        std::string error;
    } cases[] = {
        {"before the download", false, "success"},
        {"while a fresh request is out", false, "success"},
        {"while a resuming request is out", true, replaced},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.when);
        std::filesystem::remove(final_path(0));
        // Takes away only this name. After a round that ended with a hard link, the notes file
        // would live on under its own name.
        std::filesystem::remove(part_path(0));
        write_text(notes, "ten bytes!");
        if (test.earlier_part) write_text(part_path(0), contents[0].substr(0, 1000));
        const size_t asked = server.requests().size();
        Result<void> result;
        if (test.when == "before the download") {
            ASSERT_EQ(::link(notes.c_str(), part_path(0).c_str()), 0);
            result = download();
        } else {
            // Holding the reply's head keeps the request out with its range already decided, which
            // is the moment for the swap. The earlier hold must be forgotten before the thread
            // starts, or the wait below would return at once on the old mark.
            server.set_faults({{"*", {{"hold_head", true}}}});
            server.rearm();
            std::thread transfer([&] { result = download(); });
            ASSERT_TRUE(server.wait_until_held());
            // From here the name belongs to the notes file, while the request on its way was based
            // on what stood there before.
            std::filesystem::remove(part_path(0));
            ASSERT_EQ(::link(notes.c_str(), part_path(0).c_str()), 0);
            server.release();
            transfer.join();
            server.set_faults(Json::object());
        }
        EXPECT_EQ(error_of(result), test.error);
        EXPECT_EQ(file_text(notes), "ten bytes!");
        // The range reflects the state before the swap: 1,000 bytes in the resuming case. That
        // reply lacks the first 1,000 bytes and cannot fill a new file, so the call fails; a fresh
        // request's reply holds the whole file and can.
        EXPECT_EQ(request_header(server.requests().at(asked), "Range"), test.earlier_part ? "bytes=1000-" : "");
        if (test.error != "success") {
            EXPECT_FALSE(std::filesystem::exists(part_path(0)));
            ASSERT_EQ(error_of(download()), "success") << "the next call starts afresh";
        }
        expect_all_final();
    }
}

// A partial file swapped for a link to a file of the right size while its body arrives:
// the link never takes the model's name, and a link there never counts as installed.
TEST_F(Downloads, APartialFileSwappedDuringTheTransferIsNeverInstalled) {
    serve("a.bin", 200'000);
    const auto decoy = target.path() / "decoy.bin";
    // The decoy has exactly the listed 200,000 bytes, so a check of the size alone would accept
    // it.
    write_text(decoy, std::string(200'000, 'd'));
    server.set_faults({{"*", {{"hold_after", 65'536}}}});
    Result<void> result;
    std::thread transfer([&] { result = download(); });
    ASSERT_TRUE(held_with_part(0, 65'536));
    // The rename moves the half-written file away without deleting it, and the link then takes
    // over its name while the transfer is still held.
    std::filesystem::rename(part_path(0), target.path() / "aside");
    std::filesystem::create_symlink(decoy, part_path(0));
    server.release();
    transfer.join();
    EXPECT_EQ(error_of(result), replaced_text(part_path(0)));
    // Asks about the name itself, so that a link would count as present even if its target were
    // gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(final_path(0))));
    EXPECT_TRUE(std::filesystem::is_symlink(part_path(0)));
    EXPECT_EQ(file_text(decoy), std::string(200'000, 'd'));

    // Now the link stands at the final name. Its target has the listed size, so the answer must
    // come from the kind of file and not from the length.
    std::filesystem::create_symlink(decoy, final_path(0));
    EXPECT_FALSE(is_set_installed(target.path(), manifest)) << "a link of the right size is not the model";
}

}  // namespace
}  // namespace cedar
