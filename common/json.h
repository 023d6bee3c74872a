#pragma once
// The one JSON module. Values are nlohmann::json, whose objects keep keys in byte order
// (what objects built freely need) and whose numbers keep their form as read
// (unsigned, signed or double).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"

namespace cedar {

using Json = nlohmann::json;

struct JsonParseOptions {
    bool reject_duplicate_keys = false;
};

// Strict reading: valid UTF-8, no trailing text, nesting at most 127 levels deep.
Result<Json> parse_json(std::string_view text, JsonParseOptions options = {});

// Compact text with the product's escapes and number forms; non-finite numbers as null.
std::string write_json(const Json& value);

}  // namespace cedar
