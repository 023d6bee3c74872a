#pragma once
// Stand-in for the Windows registry, which has no Linux counterpart: every read answers
// "no value", so callers keep their file-based fallbacks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace cedar {

enum class RegistryRoot { CurrentUser, LocalMachine };

std::optional<uint32_t> read_registry_dword(RegistryRoot root, std::string_view key, std::string_view value);

}  // namespace cedar
