/*
 * Fetches the update manifest with one GET and turns it into an UpdateInfo for the running
 * version. The reply streams into a collector, which can refuse it at the head or once it grows
 * too large. How the request ended must be looked at before the body is parsed, because it picks
 * the error text and a broken reply may leave only part of a body.
 */
#include "desktop/update/update_check.h"

#include "desktop/models/http_get.h"
#include "desktop/models/http_status.h"
#include "telemetry/http_client.h"

namespace cedar {
namespace {

// A manifest is a few hundred bytes; a body beyond this is not one, and is not kept.
constexpr size_t kMaxBodyBytes = 1 << 20;

bool is_success(uint16_t status) { return status >= 200 && status <= 299; }

// The body of a successful reply; any other reply is stopped at its head.
class BodyCollector final : public ReplyReader {
public:
    Result<void> on_head(const ReplyHead& head) override {
        if (!is_success(head.status)) return fail("update check failed (" + status_text(head.status) + ")");
        return {};
    }
    Result<void> on_chunk(std::span<const char> bytes) override {
        // Tested before appending, so the kept body stays within 1048576 bytes; exactly that many
        // are accepted.
        if (body.size() + bytes.size() > kMaxBodyBytes) return fail(body_error("the response body exceeds 1 MiB"));
        body.append(bytes.data(), bytes.size());
        return {};
    }

    // Static because check_for_update words its own read and decode failures the same way.
    static std::string body_error(std::string_view detail) {
        return "unexpected response from " + update_service_host() + ": " + std::string(detail);
    }

    std::string body;
};

std::string transport_error(std::string_view detail) {
    return "could not reach " + update_service_host() + ": " + std::string(detail);
}

}  // namespace

std::string update_service_host() {
    std::string_view base = kDefaultApiBase;
    base.remove_prefix(base.find("://") + 3);
    return std::string(base.substr(0, base.find_first_of(":/")));
}

Result<UpdateInfo> check_for_update(std::string_view base, std::string_view running_version,
                                    const UpdateCheckLimits& limits) {
    auto client = HttpGetClient::create();
    if (!client) return fail(transport_error(client.error().message()));
    GetRequest request;
    request.url = std::string(base) + "/api/updates/edit";
    request.query = "platform=linux";
    request.connect_limit = limits.connect;
    request.total_limit = limits.total;
    BodyCollector collector;
    GetOutcome outcome = TRY(client->get(request, collector));
    if (outcome.end == GetOutcome::End::no_reply) return fail(transport_error(outcome.failure));
    if (outcome.end == GetOutcome::End::body_failed) {
        return fail(BodyCollector::body_error("error reading the response body: " + outcome.failure));
    }
    // An empty body from a successful reply fails here, since empty text is not JSON.
    auto manifest = read_update_manifest(collector.body);
    if (!manifest) {
        return fail(BodyCollector::body_error("error decoding the response body: " + manifest.error().message()));
    }
    return update_info(std::move(*manifest), running_version);
}

}  // namespace cedar
