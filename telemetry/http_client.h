#pragma once
// The one way analytics talks to the vendor's web service: a JSON object sent by POST,
// of whose answer only the status code is used.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace cedar {

inline constexpr const char* kDefaultApiBase = "https://api.cedarlume.com";
inline constexpr std::chrono::milliseconds kRequestTimeout{10'000};
// The time-out of the client built when the configured one cannot be.
inline constexpr std::chrono::milliseconds kFallbackRequestTimeout{30'000};

// `CEDARLUME_API_BASE` exactly as set (even empty), or the built-in address when it is
// unset or not valid UTF-8. Read anew at every call.
std::string api_base();

// A blocking HTTP(S) client with a per-request time-out, owned by one thread.
class HttpClient {
public:
    // None when libcurl cannot give a handle.
    static std::optional<HttpClient> build(std::chrono::milliseconds timeout);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends `body` as compact JSON to `address` and returns the answer's status code, or
    // none when the address is unusable (not an absolute http/https URL with a host), the
    // request fails or no answer's headers arrive within the time-out. The answer's body
    // is never read.
    std::optional<uint16_t> post_json(std::string_view address, const Json& body);

private:
    struct Handle;
    explicit HttpClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// The worker's client: the configured time-out, else the fallback; none only when
// neither can be built.
std::optional<HttpClient> build_worker_client(std::chrono::milliseconds timeout = kRequestTimeout);

}  // namespace cedar
