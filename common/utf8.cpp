#include "common/utf8.h"

#include <cstdint>

namespace cedar {
namespace {

// Length of the valid UTF-8 sequence starting at `pos`, or 0 with `bad` set to the
// number of bytes forming the maximal invalid prefix (at least 1).
size_t valid_sequence(std::string_view s, size_t pos, size_t& bad) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b0 = byte(pos);
    if (b0 < 0x80) return 1;
    size_t need;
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
        if (pos + k >= s.size()) { bad = k; return 0; }
        uint8_t b = byte(pos + k);
        uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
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

}  // namespace cedar
