#pragma once
// Reading the fields of a tokenizer definition with errors instead of exceptions.

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

// The member `key` of an object, or null when the key is absent.
const Json& member_or_null(const Json& object, const char* key);
Result<std::string> string_field(const Json& object, const char* key);
// An absent or null member gives `absent`.
Result<bool> bool_field(const Json& object, const char* key, bool absent);
Result<uint32_t> id_field(const Json& object, const char* key);

}  // namespace cedar
