#pragma once
#include <optional>
#include <string>

namespace cedar {

// Text form: an absent variable, or one whose value is not valid UTF-8, is unset.
std::optional<std::string> read_env_var(const char* name);
// OS form: any present value counts, even an empty one; bytes are returned as they are.
std::optional<std::string> read_env_var_os(const char* name);

}  // namespace cedar
