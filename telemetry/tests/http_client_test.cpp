#include "telemetry/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "telemetry/tests/test_server.h"

using namespace cedar;
using cedar::testing::header_of;
using cedar::testing::TestServer;

namespace {

const Json kBody = Json{{"t", 1500}, {"e", "x"}, {"d", 3.0}};

HttpClient client(std::chrono::milliseconds timeout = kRequestTimeout) { return *HttpClient::build(timeout); }

std::vector<std::string> header_names(const Json& request) {
    std::vector<std::string> names;
    for (const Json& pair : request["headers"]) {
        std::string name = pair[0].get<std::string>();
        std::ranges::transform(name, name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace

TEST(PostJson, SendsCompactSortedBodyWithExactlyTheListedHeaders) {
    TestServer server;
    auto status = client().post_json(server.base_url() + "/api/telemetry", kBody);
    EXPECT_EQ(status, 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json& request = requests[0];
    EXPECT_EQ(request["request_line"], "POST /api/telemetry HTTP/1.1");
    EXPECT_EQ(request["body"], R"({"d":3.0,"e":"x","t":1500})");
    EXPECT_EQ(header_names(request), (std::vector<std::string>{"accept", "content-length", "content-type", "host"}));
    EXPECT_EQ(header_of(request, "accept"), "*/*");
    EXPECT_EQ(header_of(request, "content-type"), "application/json");
    EXPECT_EQ(header_of(request, "content-length"), "26");
}

TEST(PostJson, LargeBodyGoesWholeWithTheSameHeaders) {
    TestServer server;
    Json body = Json{{"events", Json::array()}};
    for (int i = 0; i < 50000; ++i) body["events"].push_back(Json{{"e", "settings_open"}, {"t", i}});
    std::string text = write_json(body);
    ASSERT_GT(text.size(), 1u << 20);
    EXPECT_EQ(client().post_json(server.base_url() + "/api/telemetry", body), 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(header_names(requests[0]), (std::vector<std::string>{"accept", "content-length", "content-type", "host"}));
    EXPECT_EQ(requests[0]["body"], text);
}

TEST(PostJson, ReturnsEveryStatusAsTheOutcome) {
    TestServer server;
    HttpClient http = client();
    for (uint16_t code : {200, 204, 299, 300, 400, 404, 500}) {
        server.answer_with(std::to_string(code));
        EXPECT_EQ(http.post_json(server.base_url() + "/api/crash", kBody), code) << code;
    }
    EXPECT_EQ(server.requests().size(), 7u);
}

TEST(PostJson, FollowsRedirectsAndGivesTheFinalAnswer) {
    struct Case {
        const char* status;
        const char* second_request;
        bool body_kept;
    };
    const Case cases[] = {
        {"307 /moved", "POST /moved HTTP/1.1", true},
        {"308 /moved", "POST /moved HTTP/1.1", true},
        {"303 /moved", "GET /moved HTTP/1.1", false},
    };
    for (const Case& c : cases) {
        TestServer server;
        server.answer_with(c.status);
        EXPECT_EQ(client().post_json(server.base_url() + "/api/crash", kBody), 200) << c.status;
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << c.status;
        EXPECT_EQ(requests[1]["request_line"], c.second_request);
        EXPECT_EQ(requests[1]["body"], c.body_kept ? requests[0]["body"] : Json(""));
    }
}

TEST(PostJson, NoAnswerWithinTheTimeOutGivesNone) {
    TestServer server;
    server.answer_with("hang");
    EXPECT_EQ(client(std::chrono::milliseconds(300)).post_json(server.base_url() + "/api/telemetry", kBody),
              std::nullopt);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(PostJson, RefusedConnectionGivesNone) {
    EXPECT_EQ(client().post_json(cedar::testing::refusing_base_url() + "/api/telemetry", kBody), std::nullopt);
}

TEST(PostJson, UnusableAddressesSendNothing) {
    TestServer server;
    std::string authority = server.base_url().substr(std::string("http://").size());
    HttpClient http = client();
    for (const std::string& address : {
             std::string(""),
             std::string("/api/telemetry"),
             authority + "/api/telemetry",             // no scheme: never guessed
             "localhost:" + authority.substr(authority.find(':') + 1) + "/api/telemetry",
             "ftp://" + authority + "/api/telemetry",  // other schemes are never sent
             std::string("file:///etc/passwd"),
             std::string("http:///api/telemetry"),  // no host
         }) {
        EXPECT_EQ(http.post_json(address, kBody), std::nullopt) << address;
    }
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST(PostJson, UntrustedCertificateGetsNothing) {
    TestServer server(/*tls=*/true);
    EXPECT_EQ(client().post_json(server.base_url() + "/api/crash", kBody), std::nullopt);
    EXPECT_GE(server.wait_for_tls_failures(1), 1u);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST(PostJson, AProxysTunnelAnswerIsNoAnswerOfTheService) {
    // The recording server plays an HTTPS proxy: it grants the tunnel with 200 but then
    // speaks no TLS, so the request never reaches the service.
    TestServer proxy;
    ::setenv("https_proxy", proxy.base_url().c_str(), 1);
    auto status = client().post_json("https://service.invalid/api/telemetry", kBody);
    ::unsetenv("https_proxy");
    EXPECT_EQ(status, std::nullopt);
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request_line"], "CONNECT service.invalid:443 HTTP/1.1");
}

TEST(PostJson, CredentialsInTheAddressBecomeBasicAuthorization) {
    TestServer server;
    std::string authority = server.base_url().substr(std::string("http://").size());
    HttpClient http = client();
    EXPECT_EQ(http.post_json("http://us%65r:p%40ss@" + authority + "/base/api/telemetry", kBody), 200);
    EXPECT_EQ(http.post_json("http://solo@" + authority + "/api/telemetry", kBody), 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["request_line"], "POST /base/api/telemetry HTTP/1.1");
    EXPECT_EQ(header_of(requests[0], "authorization"), "Basic dXNlcjpwQHNz");  // user:p@ss
    EXPECT_EQ(header_of(requests[1], "authorization"), "Basic c29sbzo=");      // solo:
}

TEST(PostJson, BaseWithTrailingSlashKeepsBothSlashes) {
    TestServer server;
    EXPECT_EQ(client().post_json(server.base_url() + "/" + "/api/telemetry", kBody), 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request_line"], "POST //api/telemetry HTTP/1.1");
}

TEST(ApiBase, ComesFromTheEnvironmentAsItIs) {
    ::unsetenv("CEDARLUME_API_BASE");
    EXPECT_EQ(api_base(), kDefaultApiBase);
    ::setenv("CEDARLUME_API_BASE", "", 1);
    EXPECT_EQ(api_base(), "");
    ::setenv("CEDARLUME_API_BASE", "http://h:1/prefix/", 1);
    EXPECT_EQ(api_base(), "http://h:1/prefix/");
    ::setenv("CEDARLUME_API_BASE", "http://h\xff", 1);
    EXPECT_EQ(api_base(), kDefaultApiBase);
    ::unsetenv("CEDARLUME_API_BASE");
}
