/*
 * Runs the update check and the page's two update commands against a local HTTP server and
 * compares the exact text that comes back. The base fixture scripts the server's reply and folds
 * success and failure into one string, so a table of cases can hold either. The derived fixture
 * points the configured base at that server and supplies an app handle whose opener records URLs
 * instead of starting a browser. The tests cover version comparison, URL building, refused
 * replies, connection failures and time limits, then the commands.
 */
#include "desktop/update/update_check.h"

#include <gtest/gtest.h>

#include "desktop/models/tests/download_server.h"
#include "desktop/models/tests/silent_listener.h"
#include "desktop/update/update_commands.h"
#include "platform/tests/saved_env.h"
#include "telemetry/http_client.h"

namespace cedar {
namespace {

using testing::DownloadServer;
using testing::TempDir;

// Faults are matched on the path without its query: requests arrive with `?platform=linux` and
// still get the reply set under this key.
constexpr const char* kPath = "/api/updates/edit";

class UpdateCheck : public ::testing::Test {
protected:
    // The service answers `body` with `status`.
    void answer(const std::string& body, int status = 200) {
        server.set_faults({{kPath, {{"status", status}, {"body", body}}}});
    }
    // Success yields the info as JSON and failure the bare error message. The running version is
    // fixed at 0.7.0, which each expected flag is measured against.
    std::string check(const std::string& base) {
        auto info = check_for_update(base, "0.7.0");
        return info ? write_json(info->to_json()) : info.error().message();
    }
    std::string check() { return check(server.base_url()); }

    // Must be declared before `server`, which takes its path during construction.
    TempDir served;
    DownloadServer server{served.path()};
};

// Versions compare by number, so 0.10.0 is newer than 0.7.0 although it sorts earlier as text. An
// update is required when `minSupported` is above the running version, as 0.7.1 is, even if
// `latest` is missing. Surrounding whitespace is ignored for comparing but kept in the returned
// `latest`. "v0.8.0" and "0.8" do not count as versions, so they leave both flags false.
TEST_F(UpdateCheck, AsksForTheLinuxManifestAndComparesVersions) {
    struct Case {
        const char* body;
        const char* info;
    } cases[] = {
        {R"({"latest":"0.7.0","url":"https://d/0.7.0","notes":"n"})",
         R"({"latest":"0.7.0","url":"https://d/0.7.0","notes":"n","updateAvailable":false,"updateRequired":false})"},
        {R"({"latest":"0.10.0","minSupported":"0.7.1","url":null})",
         R"({"latest":"0.10.0","url":null,"notes":null,"updateAvailable":true,"updateRequired":true})"},
        {R"({"latest":" 0.7.1\n","minSupported":"+0.6.0"})",
         R"({"latest":" 0.7.1\n","url":null,"notes":null,"updateAvailable":true,"updateRequired":false})"},
        {R"({"latest":"v0.8.0","minSupported":"0.8"})",
         R"({"latest":"v0.8.0","url":null,"notes":null,"updateAvailable":false,"updateRequired":false})"},
        {R"({"minSupported":"1.0.0","extra":{"a":[1,2]}})",
         R"({"latest":null,"url":null,"notes":null,"updateAvailable":false,"updateRequired":true})"},
        {"{}", R"({"latest":null,"url":null,"notes":null,"updateAvailable":false,"updateRequired":false})"},
    };
    for (const Case& test : cases) {
        answer(test.body);
        EXPECT_EQ(check(), test.info) << test.body;
    }
    for (const Json& request : server.requests()) {
        EXPECT_EQ(request["request_line"], "GET /api/updates/edit?platform=linux HTTP/1.1");
    }
}

// The path is appended to the base as plain text: a trailing slash gives a double slash, and a
// base that already holds a `?` swallows the path into its query, so the platform is joined with
// `&`.
TEST_F(UpdateCheck, TheBaseIsUsedAsGiven) {
    server.set_faults({{"*", {{"body", "{}"}}}});
    for (const char* suffix : {"/", "/v2?key=1"}) EXPECT_TRUE(check(server.base_url() + suffix).starts_with("{"));
    auto requests = server.requests();
    // Stops the test here on a wrong count, since the next lines index both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["request_line"], "GET //api/updates/edit?platform=linux HTTP/1.1");
    EXPECT_EQ(requests[1]["request_line"], "GET /v2?key=1/api/updates/edit&platform=linux HTTP/1.1");
}

TEST_F(UpdateCheck, StatusesOutsideSuccessAreRefusedWithTheirPhrase) {
    struct Case {
        int status;
        const char* error;
    } cases[] = {
        {404, "update check failed (404 Not Found)"},
        {500, "update check failed (500 Internal Server Error)"},
        {304, "update check failed (304 Not Modified)"},
        {302, "update check failed (302 Found)"},  // no Location: not followed
        {599, "update check failed (599 <unknown status code>)"},
    };
    for (const Case& test : cases) {
        // The body is a valid manifest offering a newer version, so only the status can cause the
        // refusal.
        answer(R"({"latest":"9.9.9"})", test.status);
        EXPECT_EQ(check(), test.error);
    }
}

// The Location is relative and resolves against the same server; the manifest found there is read
// as if it had come directly.
TEST_F(UpdateCheck, ARedirectIsFollowed) {
    server.set_faults({{kPath, {{"status", 301}, {"location", "/moved"}}},
                       {"/moved", {{"body", R"({"latest":"1.0.0"})"}}}});
    EXPECT_EQ(check(), R"({"latest":"1.0.0","url":null,"notes":null,"updateAvailable":true,"updateRequired":false})");
}

// An empty object is a valid manifest, but an empty body, null, a wrongly typed field or text
// after the first value is not. In "{}{}" the second object starts at column 3, the position
// reported. The last body is 1048576 spaces plus two characters, two bytes over 1 MiB; it would
// otherwise parse, so the size limit alone refuses it.
TEST_F(UpdateCheck, BodiesThatAreNotAManifest) {
    const std::string prefix = "unexpected response from api.cedarlume.com: error decoding the response body: ";
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"", prefix + "EOF while parsing a value at line 1 column 0"},
        {"null", prefix + "invalid type: null, expected struct UpdateManifest"},
        {R"({"latest":1.0})", prefix + "invalid type: floating point `1.0`, expected a string"},
        {"{}{}", prefix + "trailing characters at line 1 column 3"},
        {std::string(1 << 20, ' ') + "{}",
         "unexpected response from api.cedarlume.com: the response body exceeds 1 MiB"},
    };
    for (const Case& test : cases) {
        answer(test.body);
        // The cut keeps the body of over 1 MiB out of a failure message.
        EXPECT_EQ(check(), test.error) << test.body.substr(0, 20);
    }
}

TEST_F(UpdateCheck, NoReplyNamesTheBuiltInHost) {
    // Swaps the server's port for port 1, where a refused connection is expected. The search runs
    // from the end because the first colon belongs to the scheme.
    std::string refused = server.base_url().substr(0, server.base_url().rfind(':')) + ":1";
    struct Case {
        std::string base;
        std::string error_start;
    } cases[] = {
        {"", "could not reach api.cedarlume.com: invalid URL `/api/updates/edit`: "},
        {server.base_url().substr(7), "could not reach api.cedarlume.com: invalid URL `127.0.0.1:"},
        {refused, "could not reach api.cedarlume.com: Failed to connect to 127.0.0.1 port 1"},
    };
    for (const Case& test : cases) {
        std::string error = check(test.base);
        EXPECT_TRUE(error.starts_with(test.error_start)) << error;
    }
    // None of the three bases may lead to a request on the running server.
    EXPECT_EQ(server.requests().size(), 0u);
    DownloadServer tls(served.path(), true);
    std::string error = check(tls.base_url());
    EXPECT_TRUE(error.starts_with("could not reach api.cedarlume.com: SSL certificate problem: self-signed")) << error;
}

TEST_F(UpdateCheck, AServiceThatNeverConnectsOrNeverAnswersEndsTheCheck) {
    server.set_faults({{"*", {{"silent", true}}}});
    // One second to connect and two for the whole transfer, so the two failures below can be told
    // apart by their limit.
    UpdateCheckLimits limits{std::chrono::seconds(1), std::chrono::seconds(2)};
    testing::SilentListener full(testing::SilentListener::Kind::full_queue);
    // If the listener still accepted connections, the connect limit would not be what ends the
    // next check.
    ASSERT_TRUE(full.new_connections_hang());
    auto never_connects = check_for_update(full.address("http"), "0.7.0", limits);
    ASSERT_FALSE(never_connects);
    EXPECT_EQ(never_connects.error().message(),
              "could not reach api.cedarlume.com: could not connect to 127.0.0.1 within 1 second");

    // libcurl states how long the transfer ran, which depends on the machine's load; that
    // it ran to the 2 s limit is what holds.
    auto never_answers = check_for_update(server.base_url(), "0.7.0", limits);
    ASSERT_FALSE(never_answers);
    std::string error = never_answers.error().message();
    const std::string start = "could not reach api.cedarlume.com: Operation timed out after ";
    const std::string end = " milliseconds with 0 bytes received";
    // Both ends must match before the digits between them are cut out: "after 2001 milliseconds"
    // leaves "2001", which has to be at least 2000.
    ASSERT_TRUE(error.starts_with(start) && error.ends_with(end)) << error;
    EXPECT_GE(std::stoi(error.substr(start.size(), error.size() - start.size() - end.size())), 2000) << error;
    server.release();
    // The unanswered check reached the server once and was not retried; the one that never
    // connected went to the other listener.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The commands, as the page calls them.
class UpdateCommands : public UpdateCheck {
protected:
    // Members are built before this body runs, so `env` is constructed while the variable still
    // has its earlier value, and the base fixture's server already has its URL.
    UpdateCommands() { ::setenv("CEDARLUME_API_BASE", server.base_url().c_str(), 1); }

    // Takes the command as a function pointer, so both commands go through the same folding. A
    // command that returns nothing useful shows up as "null".
    std::string run(Result<OrderedJson> (*command)(const webview::CallArgs&, const webview::AppHandle&), const Json& args) {
        auto answer = command(args, app);
        return answer ? write_json(*answer) : answer.error().message();
    }

    testing::SavedEnv env{"CEDARLUME_API_BASE"};
    std::vector<std::string> opened;
    // While empty, the opener succeeds and records the URL; any other text makes it fail with that
    // text and record nothing.
    std::string opener_error;
    webview::AppHandle app{std::make_shared<webview::AppCore>(
        "com.cedarlume.edit", webview::PackageInfo{"Cedarlume Edit", "0.7.0"}, [] {},
        [this](const std::string& url) -> Result<void> {
            if (!opener_error.empty()) return fail(opener_error);
            opened.push_back(url);
            return {};
        })};
};

TEST_F(UpdateCommands, CheckUpdatesAsksTheConfiguredServiceForTheRunningVersion) {
    EXPECT_EQ(api_base(), server.base_url());
    answer(R"({"latest":"0.7.1"})");
    // The version compared here is the 0.7.0 given to the app handle's PackageInfo, as the command
    // receives no version argument.
    EXPECT_EQ(run(check_updates, Json::object()),
              R"({"latest":"0.7.1","url":null,"notes":null,"updateAvailable":true,"updateRequired":false})");
    ::setenv("CEDARLUME_API_BASE", "", 1);
    EXPECT_TRUE(run(check_updates, Json::object()).starts_with("could not reach api.cedarlume.com: "))
        << "an empty base is used as it is";
}

TEST_F(UpdateCommands, OpenUpdateUrlOpensOnlyHttpsAddresses) {
    struct Case {
        const char* url;
        const char* answer;
    } cases[] = {
        {"https://cedarlume.com/download?v=0.8.0", "null"},
        {"https://", "null"},
        {"HTTPS://cedarlume.com", "refusing to open a non-https url"},
        {"http://cedarlume.com", "refusing to open a non-https url"},
        {"https:/cedarlume.com", "refusing to open a non-https url"},
        {" https://cedarlume.com", "refusing to open a non-https url"},
        {"file:///etc/passwd", "refusing to open a non-https url"},
    };
    for (const Case& test : cases) EXPECT_EQ(run(open_update_url, {{"url", test.url}}), test.answer) << test.url;
    // Refused URLs must never reach the opener, so only the two accepted ones are recorded, in
    // call order.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://cedarlume.com/download?v=0.8.0", "https://"}));
    opener_error = "no handler for https";
    EXPECT_EQ(run(open_update_url, {{"url", "https://x"}}), "could not open the browser: no handler for https");
    // The opener is still set to fail, so this message shows that the missing key is caught before
    // any attempt to open.
    EXPECT_EQ(run(open_update_url, Json::object()), "command open_update_url missing required key url");
}

}  // namespace
}  // namespace cedar
