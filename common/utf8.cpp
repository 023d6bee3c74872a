/*
 * Validates, repairs, encodes and trims UTF-8 text. valid_sequence judges one character at a
 * position and carries both walks: utf8_valid_prefix stops at its first failure, while lossy_utf8
 * writes U+FFFD and skips the bad bytes. Trimming decodes one character at an end, tests it with
 * is_white_space and narrows the view without copying, so the result points into the caller's text
 * and must not outlive it.
 */
#include "common/utf8.h"

#include <cstdint>

namespace cedar {
namespace {

// Length of the valid UTF-8 sequence starting at `pos`, or 0 with `bad` set to the
// number of bytes forming the maximal invalid prefix (at least 1).
size_t valid_sequence(std::string_view s, size_t pos, size_t& bad) {
    // char may be signed, so without the cast bytes from 0x80 up would be negative and miss the
    // range checks.
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b0 = byte(pos);
    if (b0 < 0x80) return 1;
    size_t need;
    // These bounds apply to the second byte only. Raising lo refuses overlong forms after E0 and
    // F0; lowering hi refuses surrogates after ED and values beyond U+10FFFF after F4.
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
    else if (b0 == 0xED) { need = 2; hi = 0x9F; }
    else if (b0 >= 0xE1 && b0 <= 0xEF) need = 2;
    else if (b0 == 0xF0) { need = 3; lo = 0x90; }
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
    else { bad = 1; return 0; }
    for (size_t k = 1; k <= need; ++k) {
        // The k bytes before the end were acceptable, so they count as one error: F0 9F 98 gives
        // bad = 3.
        if (pos + k >= s.size()) { bad = k; return 0; }
        uint8_t b = byte(pos + k);
        uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        // The offending byte is left out of the count and examined afresh as a possible start. ED
        // A0 80 therefore gives three errors of one byte each.
        if (b < min || b > max) { bad = k; return 0; }
    }
    return need + 1;
}

}  // namespace

size_t utf8_valid_prefix(std::string_view bytes) {
    size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        size_t n = valid_sequence(bytes, pos, bad);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

bool is_valid_utf8(std::string_view bytes) { return utf8_valid_prefix(bytes) == bytes.size(); }

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        size_t n = valid_sequence(bytes, pos, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            pos += bad;
        } else {
            out.append(bytes.substr(pos, n));
            pos += n;
        }
    }
    return out;
}

std::string path_to_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// The code point of one valid sequence.
char32_t decode(std::string_view sequence) {
    // Indexed by sequence length, the mask strips the length bits from the lead byte. E2 80 83
    // gives 2, then 0x80, then 0x2003.
    static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<uint8_t>(sequence[0]) & kLeadMask[sequence.size()];
    for (size_t i = 1; i < sequence.size(); ++i) c = (c << 6) | (static_cast<uint8_t>(sequence[i]) & 0x3F);
    return c;
}

// Whether `sequence` is exactly one valid character, and a white-space one.
bool is_space_sequence(std::string_view sequence) {
    size_t bad = 0;
    // An invalid start returns 0, which differs from the size of a non-empty sequence, so decode
    // runs only on valid input.
    return valid_sequence(sequence, 0, bad) == sequence.size() && is_white_space(decode(sequence));
}

// Length of the white-space character at the start of `text`, or 0.
size_t leading_space(std::string_view text) {
    size_t bad = 0, n = valid_sequence(text, 0, bad);
    return n != 0 && is_white_space(decode(text.substr(0, n))) ? n : 0;
}

// Length of the white-space character at the end of `text`, or 0.
size_t trailing_space(std::string_view text) {
    // The text must not be empty, or the subtraction wraps. The scan steps back over at most three
    // continuation bytes, since a character has at most four. For "x\x80" it reaches x, but the
    // valid length is 1 rather than 2, so nothing is trimmed.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    return is_space_sequence(text.substr(start)) ? text.size() - start : 0;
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
