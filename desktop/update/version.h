#pragma once
// Release versions as the update service and the package write them: three unsigned
// numbers, compared as numbers, so 0.10.0 is newer than 0.9.0.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cedar {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;

    auto operator<=>(const Version&) const = default;
};

// "major.minor.patch" with Unicode white space around it; each part one or more ASCII
// digits, optionally after a single "+", fitting 64 bits. Anything else is none.
std::optional<Version> parse_version(std::string_view text);

}  // namespace cedar
