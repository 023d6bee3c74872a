#pragma once
// Asks the vendor's web service for the newest and the oldest supported release.

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/update/update_manifest.h"

namespace cedar {

// The host named in the check's error texts: always the built-in service's, whatever
// address the check was sent to.
std::string update_service_host();

// A service that accepts and then keeps silent must not hold the check for good.
struct UpdateCheckLimits {
    std::chrono::seconds connect{10};
    std::chrono::seconds total{30};
};

// GET {base}/api/updates/edit?platform=linux. Rejections: "could not reach {host}: …"
// (no reply), "update check failed ({code} {reason})" (a status outside 200–299),
// "unexpected response from {host}: …" (a body that is not an update manifest). A time
// limit that runs out before the reply is a "could not reach" too.
Result<UpdateInfo> check_for_update(std::string_view base, std::string_view running_version,
                                    const UpdateCheckLimits& limits = {});

}  // namespace cedar
