#pragma once
// The user's settings in settings.json (roaming application folder). Reading never fails:
// any fault gives every field absent. Writing is the exact four-line form, through a
// temporary file and a rename.

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"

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
// One of the record's four keys, which may occur only once where a record is read.
bool is_settings_key(std::string_view key);
// Every field absent on any fault, including a missing folder or file.
Settings load_settings(const Result<std::filesystem::path>& roaming_folder);

// The four keys in their order, absent as null: get_settings' answer and the file's values.
OrderedJson settings_json(const Settings& settings);
// The file's written form: two-space indent, one key a line, no line feed at the end.
std::string settings_file_text(const Settings& settings);

// {roaming}/settings.json; none when the roaming folder cannot be resolved.
std::optional<std::filesystem::path> settings_path(const webview::AppHandle& app);
// Creates the folder when missing and replaces the file whole; a failure leaves the old
// file as it was. The error is "cannot resolve the app config directory" or the
// operating system's text.
Result<void> save_settings(const webview::AppHandle& app, const Settings& settings);

}  // namespace cedar
