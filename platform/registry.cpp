/*
 * Answers every registry read with nullopt, whatever the arguments are.
 */
#include "platform/registry.h"

namespace cedar {

std::optional<uint32_t> read_registry_dword(RegistryRoot, std::string_view, std::string_view) {
    return std::nullopt;
}

}  // namespace cedar
