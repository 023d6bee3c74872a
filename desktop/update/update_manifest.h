#pragma once
// The update service's answer and what the page is told about it.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

// Every field is optional; a missing key and null both mean none.
struct UpdateManifest {
    std::optional<std::string> latest;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    std::optional<std::string> min_supported;  // "minSupported"
};

struct UpdateInfo {
    std::optional<std::string> latest;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    bool update_available = false;
    bool update_required = false;

    OrderedJson to_json() const;  // {latest, url, notes, updateAvailable, updateRequired}
};

// Strict: one JSON object and nothing after it; the four keys hold a string or null and
// appear once each; other keys may hold anything.
Result<UpdateManifest> read_update_manifest(std::string_view body);

// The flags are set only when both versions read as versions and the running one is
// lower.
UpdateInfo update_info(UpdateManifest manifest, std::string_view running_version);

}  // namespace cedar
