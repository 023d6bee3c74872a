#include "desktop/models/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "telemetry/curl_support.h"

namespace cedar {
namespace {

using Clock = std::chrono::steady_clock;

// The longest the transfer loop waits on the network before it looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelLookInterval{100};

struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
};

// The request's address: absolute, http or https, with a host. No scheme is guessed, so
// "example.com/x" is refused like any other relative address.
Result<CurlUrlPtr> parse_target(const GetRequest& request) {
    CurlUrlPtr url(curl_url());
    if (!url) return fail("out of memory");
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); code != CURLUE_OK) {
        return fail("invalid URL `" + request.url + "`: " + curl_url_strerror(code));
    }
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return fail("unsupported URL scheme `" + scheme.value_or("") + "`");
    }
    auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host || host->empty()) return fail("invalid URL `" + request.url + "`: no host");
    if (!request.query.empty() &&
        curl_url_set(url.get(), CURLUPART_QUERY, request.query.c_str(), CURLU_APPENDQUERY) != CURLUE_OK) {
        return fail("invalid URL query `" + request.query + "`");
    }
    return url;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// "bytes 1000-8999/9000" gives 1000; anything else none.
std::optional<uint64_t> content_range_start(std::string_view value) {
    if (value.size() < 6 || !equals_ignoring_case(value.substr(0, 6), "bytes ")) return std::nullopt;
    value = trim(value.substr(6));
    uint64_t start = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), start);
    if (error != std::errc{} || end == value.data() || end == value.data() + value.size() || *end != '-') {
        return std::nullopt;
    }
    return start;
}

// What has arrived of the replies of one request; redirects each bring a head of their own.
struct Transfer {
    Transfer(CURL* curl, ReplyReader& reader, std::optional<CancelFlag> cancel)
        : curl(curl), reader(reader), cancel(std::move(cancel)), set_at_start(this->cancel && this->cancel->is_set()) {}

    CURL* curl;
    ReplyReader& reader;
    std::optional<CancelFlag> cancel;
    // A flag already set when the transfer starts does not stop the request: it still goes
    // out, as every request does, and the transfer is stopped once it has.
    bool set_at_start;
    // Whether the connection of the current request (the first, or a redirect's) is made.
    bool connected = false;
    std::optional<uint16_t> status;
    bool has_location = false;
    std::optional<uint64_t> range_start;
    bool head_sent = false;
    std::optional<Error> stopped;

    bool cancelled() const {
        if (!cancel || !cancel->is_set()) return false;
        if (!set_at_start) return true;
        long sent = 0;
        return curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0;
    }

    bool send_head() {
        head_sent = true;
        auto taken = reader.on_head({status.value_or(0), range_start});
        if (!taken) stopped = std::move(taken).error();
        return !stopped;
    }

    void start_reply(std::string_view status_line) {
        status = status_line_code(status_line);
        has_location = false;
        range_start.reset();
    }

    void take_header(std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trim(line.substr(colon + 1));
        if (equals_ignoring_case(name, "location")) has_location = !value.empty();
        if (equals_ignoring_case(name, "content-range")) range_start = content_range_start(value);
    }

    // A head ends at its blank line. Interim answers (1xx) and redirects that will be
    // followed (3xx with a Location) are not the final reply.
    bool end_of_head() {
        if (head_sent || !status || *status < 200) return true;
        if (*status >= 300 && *status < 400 && has_location) {
            connected = false;  // the redirect's request may need a connection of its own
            return true;
        }
        return send_head();
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->start_reply(line);
    } else if (line == "\r\n" || line == "\n") {
        if (!transfer->end_of_head()) return 0;
    } else {
        transfer->take_header(line);
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->head_sent && !transfer->send_head()) return 0;
    auto taken = transfer->reader.on_chunk({data, size * count});
    if (!taken) {
        transfer->stopped = std::move(taken).error();
        return 0;
    }
    return size * count;
}

// Called once a request's connection is made or reused, just before the request goes out.
int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

Result<void> add_range(HeaderList& headers, const GetRequest& request) {
    if (!request.range_from) return {};
    std::string header = "Range: bytes=" + std::to_string(*request.range_from) + "-";
    headers.list = curl_slist_append(headers.list, header.c_str());
    if (headers.list == nullptr) return fail("out of memory");
    return {};
}

void prepare(CURL* curl, CURLU* url, const GetRequest& request, const HeaderList& headers, Transfer& transfer,
             char* error_text) {
    // A reset clears the last request's settings but keeps its connections for reuse.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    follow_redirects(curl, url_part(url, CURLUPART_SCHEME) == "https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBufferBytes));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    // A cancel during the name look-up leaves the resolver's thread to finish on its own
    // instead of waiting for it, which can take as long as the system's DNS time-outs.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    if (request.stall_limit) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
    }
    if (request.connect_limit) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_limit->count()));
    }
    if (request.total_limit) curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.total_limit->count()));
}

// Runs the prepared transfer on the client's multi handle, looking at the cancel flag
// between waits of at most kCancelLookInterval, so a cancel ends the transfer in every
// phase (name look-up, connect, TLS, the wait for the reply, the body), however silent the
// host.
Result<CURLcode> perform(CURLM* multi, CURL* curl, const Transfer& transfer) {
    if (CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK) {
        return fail(curl_multi_strerror(added));
    }
    CURLMcode status = CURLM_OK;
    std::optional<CURLcode> code;
    while (!code) {
        int running = 0;
        status = curl_multi_perform(multi, &running);
        if (status != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            CURLMsg* message = curl_multi_info_read(multi, &left);
            code = message != nullptr ? message->data.result : CURLE_FAILED_INIT;
        } else if (transfer.cancelled()) {
            code = CURLE_ABORTED_BY_CALLBACK;  // the code libcurl gives a transfer its caller stopped
        } else {
            status = curl_multi_poll(multi, nullptr, 0, static_cast<int>(kCancelLookInterval.count()), nullptr);
            if (status != CURLM_OK) break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    if (!code) return fail(curl_multi_strerror(status));
    return *code;
}

std::string seconds_text(std::chrono::seconds limit) {
    return std::to_string(limit.count()) + (limit.count() == 1 ? " second" : " seconds");
}

// libcurl words a connect that ran out of time by its phase and the milliseconds it took
// ("Connection timed out after 30001 milliseconds", "SSL connection timeout"); a person
// is told which host could not be reached and what the limit was.
std::optional<std::string> connect_limit_text(CURLcode code, const Transfer& transfer, const GetRequest& request,
                                              Clock::duration elapsed) {
    if (code != CURLE_OPERATION_TIMEDOUT || transfer.connected || !request.connect_limit) return std::nullopt;
    if (request.total_limit && elapsed >= *request.total_limit) return std::nullopt;
    char* address = nullptr;
    curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &address);
    CurlUrlPtr url(curl_url());
    std::optional<std::string> host;
    if (url && address != nullptr && curl_url_set(url.get(), CURLUPART_URL, address, 0) == CURLUE_OK) {
        host = url_part(url.get(), CURLUPART_HOST);
    }
    return "could not connect to " + host.value_or("the host") + " within " + seconds_text(*request.connect_limit);
}

}  // namespace

struct HttpGetClient::Handle {
    CURLM* multi = nullptr;
    CURL* curl = nullptr;
    ~Handle() {
        curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
    }
};

HttpGetClient::HttpGetClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpGetClient::HttpGetClient(HttpGetClient&&) noexcept = default;
HttpGetClient& HttpGetClient::operator=(HttpGetClient&&) noexcept = default;
HttpGetClient::~HttpGetClient() = default;

Result<HttpGetClient> HttpGetClient::create() {
    init_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->multi = curl_multi_init();
    handle->curl = curl_easy_init();
    if (handle->multi == nullptr || handle->curl == nullptr) return fail("could not create the HTTP client");
    return HttpGetClient(std::move(handle));
}

Result<GetOutcome> HttpGetClient::get(const GetRequest& request, ReplyReader& reader) {
    auto url = parse_target(request);
    if (!url) return GetOutcome{GetOutcome::End::no_reply, url.error().message()};
    HeaderList headers;
    TRY(add_range(headers, request));
    Transfer transfer(handle_->curl, reader, request.cancel);
    char error_text[CURL_ERROR_SIZE] = {};
    prepare(handle_->curl, url->get(), request, headers, transfer, error_text);
    auto started = Clock::now();
    auto performed = perform(handle_->multi, handle_->curl, transfer);
    // The address and the error buffer die with this call.
    curl_easy_setopt(handle_->curl, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(handle_->curl, CURLOPT_ERRORBUFFER, nullptr);
    CURLcode code = TRY(std::move(performed));
    if (transfer.stopped) return fail(std::move(*transfer.stopped));
    if (code == CURLE_OK) {
        // A reply without a body: its head goes out now.
        if (!transfer.head_sent && !transfer.send_head()) return fail(std::move(*transfer.stopped));
        return GetOutcome{};
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return GetOutcome{GetOutcome::End::cancelled, {}};
    std::string failure = connect_limit_text(code, transfer, request, Clock::now() - started)
                              .value_or(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
    return GetOutcome{transfer.head_sent ? GetOutcome::End::body_failed : GetOutcome::End::no_reply, failure};
}

}  // namespace cedar
