#pragma once
// The user's settings in settings.json (roaming application folder). Reading never fails:
// any fault gives every field absent.

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

struct Settings {
    std::optional<std::string> gpu;   // "off": CPU only
    std::optional<std::string> tier;  // "int8", "int4"; anything else means fp16
    std::optional<bool> analytics;    // absent counts as on
    std::optional<bool> checkUpdates; // read by the page only

    bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsFileName = "settings.json";

// The read form: one JSON object; known keys once each, null as absent, others skipped.
Result<Settings> read_settings(std::string_view text);
// The same for a parsed value (the `new` argument of set_settings).
Result<Settings> read_settings_value(const Json& value);
// Every field absent on any fault, including a missing folder or file.
Settings load_settings(const Result<std::filesystem::path>& roaming_folder);

}  // namespace cedar
