/*
 * Turns settings between three forms: the file's text, a parsed JSON value and the Settings
 * record. Loading goes from text through the parser to the record and swallows faults at the end;
 * saving goes back through settings_json, which also fixes the layout of the file.
 */
#include "desktop/settings.h"

#include <algorithm>
#include <array>

#include "common/json_read.h"
#include "platform/files.h"

namespace cedar {
namespace {

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// The user sees the system's own words, without our "write {path}" in front.
Result<void> os_text_only(Result<void> result) {
    if (!result) return fail(result.error().chain().back());
    return {};
}

// These names are spelled again in read_settings_value and settings_json; a new setting has to be
// added in all three.
constexpr std::array<std::string_view, 4> kKeys = {"gpu", "tier", "analytics", "checkUpdates"};

}  // namespace

bool is_settings_key(std::string_view key) { return std::ranges::find(kKeys, key) != kKeys.end(); }

Result<Settings> read_settings(std::string_view text) {
    // Repeated keys are refused by the parser, since read_settings_value only sees the finished
    // value.
    return read_settings_value(TRY(parse_json(text, {.unique_keys = kKeys})));
}

Result<Settings> read_settings_value(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Settings"));
    Settings settings;
    JsonRecord record = TRY(JsonRecord::open(value, "struct Settings"));
    TRY(record.field("gpu", settings.gpu));
    TRY(record.field("tier", settings.tier));
    TRY(record.field("analytics", settings.analytics));
    TRY(record.field("checkUpdates", settings.checkUpdates));
    TRY(record.finish());
    return settings;
}

Settings load_settings(const Result<std::filesystem::path>& roaming_folder) {
    if (!roaming_folder) return {};
    auto text = read_text_file(*roaming_folder / kSettingsFileName);
    if (!text) return {};
    // All or nothing: a fault in one field also drops those that were read well.
    return read_settings(*text).value_or(Settings{});
}

OrderedJson settings_json(const Settings& settings) {
    // Keys are written in the order they are assigned here, so moving a line changes the file.
    OrderedJson json;
    json["gpu"] = or_null(settings.gpu);
    json["tier"] = or_null(settings.tier);
    json["analytics"] = or_null(settings.analytics);
    json["checkUpdates"] = or_null(settings.checkUpdates);
    return json;
}

std::string settings_file_text(const Settings& settings) { return write_json_pretty(settings_json(settings)); }

std::optional<std::filesystem::path> settings_path(const webview::AppHandle& app) {
    auto folder = app.roaming_app_folder();
    if (!folder) return std::nullopt;
    return *folder / kSettingsFileName;
}

Result<void> save_settings(const webview::AppHandle& app, const Settings& settings) {
    auto path = settings_path(app);
    if (!path) return fail("cannot resolve the app config directory");
    // The folder comes first, since the write needs it to exist.
    TRY(os_text_only(ensure_dir(path->parent_path())));
    return os_text_only(write_file_atomic(*path, settings_file_text(settings)));
}

}  // namespace cedar
