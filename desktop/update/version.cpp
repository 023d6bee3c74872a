/*
 * Reads a version by trimming the text, cutting it at the dots and converting each part strictly,
 * with none as the answer at the first misfit.
 */
#include "desktop/update/version.h"

#include <charconv>

#include "common/utf8.h"

namespace cedar {
namespace {

std::optional<uint64_t> parse_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    // Only one '+' was removed, so a second one fails this test.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    text = trim_white_space(text);
    uint64_t parts[3];
    for (size_t i = 0; i < 3; ++i) {
        size_t dot = text.find('.');
        bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        auto value = parse_part(text.substr(0, dot));
        if (!value) return std::nullopt;
        parts[i] = *value;
        if (!last) text.remove_prefix(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

}  // namespace cedar
