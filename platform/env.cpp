/*
 * Copies environment values into strings of their own, so later changes to the environment leave
 * them alone; the text form adds a UTF-8 check.
 */
#include "platform/env.h"

#include <cstdlib>

#include "common/utf8.h"

namespace cedar {

std::optional<std::string> read_env_var_os(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> read_env_var(const char* name) {
    auto value = read_env_var_os(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace cedar
