#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace cedar {

// Bytes from the operating system's random source.
Result<std::vector<uint8_t>> os_random_bytes(size_t count);
// `byte_count` random bytes as lowercase hex; falls back to a time-seeded value only if
// the OS source fails, which callers that need secrecy must not rely on.
std::string random_hex(size_t byte_count);

}  // namespace cedar
