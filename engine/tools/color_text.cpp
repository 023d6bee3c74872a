/*
 * Reads a hex colour by trimming white space, dropping every leading '#' and turning each pair of
 * digits into one component. Errors quote the text as it was given.
 */
#include "engine/tools/color_text.h"

#include <optional>
#include <string>

#include "common/utf8.h"

namespace cedar {
namespace {

std::optional<uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// A byte of a multi-byte character is never a digit, so a pair that splits one fails too.
std::optional<uint8_t> hex_pair(std::string_view digits) {
    // Needs at least two characters; the length check in parse_color_text ensures that.
    std::optional<uint8_t> high = hex_digit(digits[0]);
    std::optional<uint8_t> low = hex_digit(digits[1]);
    if (!high || !low) return std::nullopt;
    // "f8" gives 15 * 16 + 8 = 248, and "ff" gives 255, so the cast never loses bits.
    return static_cast<uint8_t>(*high * 16 + *low);
}

}  // namespace

Result<Color> parse_color_text(std::string_view text) {
    std::string_view rest = trim_white_space(text);
    while (rest.starts_with('#')) rest.remove_prefix(1);
    if (rest.size() != 6 && rest.size() != 8) return fail("bad colour " + std::string(text) + " (use #rrggbb)");
    // The fourth component starts at 255 and keeps it when only six digits follow: "#ff8000" gives
    // 255, 128, 0, 255.
    uint8_t components[4] = {0, 0, 0, 255};
    for (size_t i = 0; i * 2 < rest.size(); ++i) {
        std::optional<uint8_t> value = hex_pair(rest.substr(i * 2, 2));
        if (!value) return fail("bad colour " + std::string(text));
        components[i] = *value;
    }
    return Color{components[0], components[1], components[2], components[3]};
}

}  // namespace cedar
