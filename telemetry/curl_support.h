#pragma once
// What every libcurl transfer of this program shares: the one global set-up, parsed
// addresses, the code of a status line and the redirect policy. Analytics and the
// desktop's downloads and update check each build their own client on these.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cedar {

// libcurl's global set-up, done once before the first handle.
void init_curl_once();

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of a parsed address; none when the address has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

// The code of an "HTTP/… {code} …" status line; none when it carries no readable code.
std::optional<uint16_t> status_line_code(std::string_view line);

// Redirects are followed, at most 10 in a row; a transfer that starts on https may
// never be taken down to plain http.
void follow_redirects(CURL* curl, bool https);

}  // namespace cedar
