#pragma once
// A streaming GET over libcurl, for the model downloads and the update check. The final
// reply's head and then its body chunks go to a reader as they arrive, so no body is
// gathered in memory. Only absolute http and https addresses are fetched (no scheme is
// guessed); redirects are followed, never from https down to http; TLS certificates are
// verified.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/cancel_flag.h"
#include "common/error.h"

namespace cedar {

// How much of a body is read at a time. Large reads keep the per-chunk cost (a callback
// and a write) small on fast links.
inline constexpr size_t kReadBufferBytes = 512 * 1024;

struct ReplyHead {
    uint16_t status = 0;
    // Where the body lies in the whole resource, from "Content-Range: bytes {start}-…";
    // none when the reply carries no such header.
    std::optional<uint64_t> range_start;
};

class ReplyReader {
public:
    virtual ~ReplyReader() = default;
    // The head of the final reply, after any redirects; an error stops the transfer.
    virtual Result<void> on_head(const ReplyHead& head) = 0;
    // The next piece of the body; an error stops the transfer.
    virtual Result<void> on_chunk(std::span<const char> bytes) = 0;
};

struct GetRequest {
    std::string url;
    // Added to the address's query ("name=value"), after any query it already has.
    std::string query;
    // Sends "Range: bytes={range_from}-".
    std::optional<uint64_t> range_from;
    // Less than 1 byte/s for this long fails the transfer; none waits as long as it takes.
    std::optional<std::chrono::seconds> stall_limit;
    // Limits on making the connection (name look-up, connect and TLS) and on the whole
    // transfer; none leaves them open. When the connect limit passes, the failure says so
    // in our own words.
    std::optional<std::chrono::seconds> connect_limit;
    std::optional<std::chrono::seconds> total_limit;
    // Set during the transfer, it ends the transfer within a fraction of a second in every
    // phase, even while nothing arrives. Found set when the transfer starts, it lets the
    // request go out first, as any request does, and then ends the transfer.
    std::optional<CancelFlag> cancel;
};

// How a transfer ended, with the client's description of a failure.
struct GetOutcome {
    enum class End {
        complete,     // the whole body arrived
        no_reply,     // failed before the final reply's head arrived
        body_failed,  // failed after the head arrived
        cancelled,    // the request's cancel flag was seen set
    };
    End end = End::complete;
    std::string failure;
};

class HttpGetClient {
public:
    static Result<HttpGetClient> create();
    HttpGetClient(HttpGetClient&&) noexcept;
    HttpGetClient& operator=(HttpGetClient&&) noexcept;
    ~HttpGetClient();

    // One request at a time; connections are kept for the next one. A reader's error
    // stops the transfer and is answered as the error.
    Result<GetOutcome> get(const GetRequest& request, ReplyReader& reader);

private:
    struct Handle;
    explicit HttpGetClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace cedar
