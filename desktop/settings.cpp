#include "desktop/settings.h"

#include <array>

#include "common/json_read.h"
#include "platform/files.h"

namespace cedar {

Result<Settings> read_settings(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kKeys = {"gpu", "tier", "analytics", "checkUpdates"};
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
    return read_settings(*text).value_or(Settings{});
}

}  // namespace cedar
