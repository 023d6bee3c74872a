/*
 * Small wrappers over libcurl that copy its results into standard types and set shared transfer
 * options. init_curl_once has to run before the first handle is made.
 */
#include "telemetry/curl_support.h"

#include <charconv>
#include <mutex>

namespace cedar {
namespace {

constexpr long kMaxRedirects = 10;

// Owns a string allocated by libcurl, so url_part releases it on both of its return paths.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

}  // namespace

void init_curl_once() {
    // call_once makes concurrent first callers wait until the set-up has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
    CurlText value;
    if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return std::nullopt;
    return std::string(value.text);
}

// Reads digits right after the first space and stops at the next non-digit: "HTTP/1.1 404 Not
// Found" gives 404. A missing number, or one too large for 16 bits, gives none.
std::optional<uint16_t> status_line_code(std::string_view line) {
    size_t space = line.find(' ');
    uint16_t code = 0;
    if (space == std::string_view::npos ||
        std::from_chars(line.data() + space + 1, line.data() + line.size(), code).ec != std::errc{}) {
        return std::nullopt;
    }
    return code;
}

void follow_redirects(CURL* curl, bool https) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
}

}  // namespace cedar
