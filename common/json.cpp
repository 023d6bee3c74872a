#include "common/json.h"

namespace cedar {

// First cut; the strict reader and the exact writer replace these.
Result<Json> parse_json(std::string_view text, JsonParseOptions) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return fail("parse error");
    return value;
}

std::string write_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cedar
