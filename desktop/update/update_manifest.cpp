/*
 * Reads a reply body into a manifest, compares its versions with the running one and writes the
 * result as JSON. Versions stay text until the comparison, so an unreadable `latest` leaves its
 * flag false yet still reaches the page.
 */
#include "desktop/update/update_manifest.h"

#include "common/json_read.h"
#include "desktop/update/version.h"

namespace cedar {
namespace {

// The parser refuses repeats of these keys only, so a field added to the reader below needs its
// key here too.
constexpr std::string_view kManifestKeys[] = {"latest", "url", "notes", "minSupported"};

bool is_lower(std::optional<Version> running, const std::optional<std::string>& other) {
    if (!running || !other) return false;
    auto version = parse_version(*other);
    return version && *running < *version;
}

// A default-made OrderedJson is null, so a missing text keeps its key in the answer.
OrderedJson optional_text(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); }

}  // namespace

OrderedJson UpdateInfo::to_json() const {
    OrderedJson json;
    json["latest"] = optional_text(latest);
    json["url"] = optional_text(url);
    json["notes"] = optional_text(notes);
    json["updateAvailable"] = update_available;
    json["updateRequired"] = update_required;
    return json;
}

Result<UpdateManifest> read_update_manifest(std::string_view body) {
    Json value = TRY(parse_json(body, {.unique_keys = kManifestKeys}));
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct UpdateManifest"));
    UpdateManifest manifest;
    JsonRecord record = TRY(JsonRecord::open(value, "struct UpdateManifest"));
    TRY(record.field("latest", manifest.latest));
    TRY(record.field("url", manifest.url));
    TRY(record.field("notes", manifest.notes));
    TRY(record.field("minSupported", manifest.min_supported));
    TRY(record.finish());
    return manifest;
}

UpdateInfo update_info(UpdateManifest manifest, std::string_view running_version) {
    auto running = parse_version(running_version);
    // Both flags are worked out before the return moves the texts away.
    bool available = is_lower(running, manifest.latest);
    bool required = is_lower(running, manifest.min_supported);
    return {std::move(manifest.latest), std::move(manifest.url), std::move(manifest.notes), available, required};
}

}  // namespace cedar
