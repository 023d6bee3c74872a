#include "engine/tools/white_space.h"

#include <cstddef>
#include <cstdint>

namespace cedar {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length in bytes of the sequence a lead byte starts; 0 for a byte that cannot lead.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

char32_t decode(std::string_view bytes) {
    static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<uint8_t>(bytes[0]) & kLeadMask[bytes.size()];
    for (size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
    return c;
}

// Length of the white-space character at the start of `text`, or 0.
size_t leading_space(std::string_view text) {
    size_t n = sequence_length(static_cast<uint8_t>(text[0]));
    if (n == 0 || n > text.size()) return 0;
    return is_white_space(decode(text.substr(0, n))) ? n : 0;
}

// Length of the white-space character at the end of `text`, or 0.
size_t trailing_space(std::string_view text) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::string_view last = text.substr(start);
    if (sequence_length(static_cast<uint8_t>(last[0])) != last.size()) return 0;
    return is_white_space(decode(last)) ? last.size() : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        size_t n = leading_space(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        size_t n = trailing_space(text);
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace cedar
