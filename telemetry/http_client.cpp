#include "telemetry/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "platform/env.h"
#include "telemetry/curl_support.h"

namespace cedar {
namespace {

// The request's target and the credentials taken out of it.
struct Target {
    CurlUrlPtr url;
    std::optional<std::string> user;
    std::string password;
    bool https = false;
};

// Only an absolute http or https URL with a host is ever sent; no scheme is guessed.
std::optional<Target> parse_target(std::string_view address) {
    CurlUrlPtr url(curl_url());
    std::string text(address);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
    auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    auto user = url_part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
    Target target{std::move(url), std::move(user), {}, *scheme == "https"};
    if (auto password = url_part(target.url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE)) {
        target.password = std::move(*password);
        if (!target.user) target.user = "";
    }
    // Credentials travel as a Basic authorization header, never in the request line.
    curl_url_set(target.url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(target.url.get(), CURLUPART_PASSWORD, nullptr, 0);
    return target;
}

struct Answer {
    std::optional<uint16_t> status;
    bool has_location = false;
    bool headers_done = false;
};

bool is_followed_redirect(const Answer& answer) {
    static constexpr uint16_t kFollowed[] = {301, 302, 303, 307, 308};
    return answer.has_location && answer.status && std::ranges::find(kFollowed, *answer.status) != std::end(kFollowed);
}

bool is_location_header(std::string_view line) {
    constexpr std::string_view kName = "location:";
    if (line.size() < kName.size()) return false;
    return std::ranges::equal(line.substr(0, kName.size()), kName,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Takes the status of each status line; once the final answer's headers have ended,
// stops the transfer so that its body is never read. A redirect's headers are not the
// final answer: libcurl follows it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        answer->has_location = false;
        if (auto code = status_line_code(line)) answer->status = code;
    } else if (is_location_header(line)) {
        answer->has_location = true;
    } else if ((line == "\r\n" || line == "\n") && answer->status && *answer->status >= 200 &&
               !is_followed_redirect(*answer)) {
        answer->headers_done = true;
        return 0;
    }
    return size * count;
}

size_t refuse_body(char*, size_t, size_t, void*) { return 0; }

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const char* header) {
        curl_slist* grown = curl_slist_append(list, header);
        if (grown == nullptr) return false;
        list = grown;
        return true;
    }
};

// One POST of `body` to the target; besides the headers listed here, libcurl adds only
// host, content-length and its default "accept: */*" (no user agent is set).
void prepare_post(CURL* curl, long timeout_ms, const Target& target, const std::string& body,
                  const HeaderList& headers, Answer& answer) {
    // A reset clears the last request's settings but keeps its connections for reuse.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_CURLU, target.url.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect keeps a POST for 307 and 308 and turns it into a GET for 301-303, as
    // browsers do; it may go up from http to https, never down.
    follow_redirects(curl, target.https);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    // Through a proxy, the tunnel's own "200 Connection established" is not the service's
    // answer: its headers must never reach on_header.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, refuse_body);
    if (target.user) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, target.user->c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, target.password.c_str());
    }
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    long timeout_ms = 0;
    ~Handle() { curl_easy_cleanup(curl); }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::optional<HttpClient> HttpClient::build(std::chrono::milliseconds timeout) {
    init_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) return std::nullopt;
    handle->timeout_ms = static_cast<long>(timeout.count());
    return HttpClient(std::move(handle));
}

std::optional<uint16_t> HttpClient::post_json(std::string_view address, const Json& body) {
    auto target = parse_target(address);
    if (!target) return std::nullopt;
    std::string text = write_json(body);
    HeaderList headers;
    // An empty "Expect:" keeps libcurl from adding "Expect: 100-continue" to large bodies.
    if (!headers.add("Content-Type: application/json") || !headers.add("Expect:")) return std::nullopt;
    Answer answer;
    prepare_post(handle_->curl, handle_->timeout_ms, *target, text, headers, answer);
    CURLcode code = curl_easy_perform(handle_->curl);
    curl_easy_setopt(handle_->curl, CURLOPT_CURLU, nullptr);  // the target dies with this call
    if (code == CURLE_OK || answer.headers_done) return answer.status;
    return std::nullopt;
}

std::string api_base() {
    if (auto value = read_env_var("CEDARLUME_API_BASE")) return *value;
    return kDefaultApiBase;
}

std::optional<HttpClient> build_worker_client(std::chrono::milliseconds timeout) {
    if (auto client = HttpClient::build(timeout)) return client;
    return HttpClient::build(kFallbackRequestTimeout);
}

}  // namespace cedar
