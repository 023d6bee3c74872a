/*
 * Looks up members of a JSON object and checks their types, reporting a mismatch as a failed
 * result that names the key. The typed readers share one lookup, so they cannot tell an absent
 * member from an explicit null.
 */
#include "engine/edit/tokenizer/json_fields.h"

#include <limits>

namespace cedar {

const Json& member_or_null(const Json& object, const char* key) {
    // Being static, it outlives the call, so a reference to it stays valid.
    static const Json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

Result<std::string> string_field(const Json& object, const char* key) {
    const Json& value = member_or_null(object, key);
    if (!value.is_string()) return fail(std::string("field `") + key + "` must be a string");
    return value.get<std::string>();
}

Result<bool> bool_field(const Json& object, const char* key, bool absent) {
    const Json& value = member_or_null(object, key);
    if (value.is_null()) return absent;
    if (!value.is_boolean()) return fail(std::string("field `") + key + "` must be a boolean");
    return value.get<bool>();
}

Result<uint32_t> id_field(const Json& object, const char* key) {
    const Json& value = member_or_null(object, key);
    // The range is checked at 64 bits before narrowing: 4294967296 is refused instead of becoming
    // 0.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
        return fail(std::string("field `") + key + "` must be a token id");
    }
    return static_cast<uint32_t>(value.get<uint64_t>());
}

}  // namespace cedar
