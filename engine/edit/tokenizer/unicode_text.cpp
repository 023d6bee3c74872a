/*
 * Steps through UTF-8 text one code point at a time, forwards or backwards, and classifies code
 * points by their Unicode category. Stepping backwards finds the lead byte first and then reuses
 * the forward decoder.
 */
#include "engine/edit/tokenizer/unicode_text.h"

#include <utf8proc.h>

namespace cedar {

char32_t next_code_point(std::string_view text, size_t& pos) {
    utf8proc_int32_t c = 0;
    auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                 static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
    if (used <= 0) {  // not reached with valid text; step one byte so callers always progress
        ++pos;
        return 0xFFFD;
    }
    pos += static_cast<size_t>(used);
    return static_cast<char32_t>(c);
}

char32_t previous_code_point(std::string_view text, size_t end, size_t& start) {
    // Walks back over continuation bytes (10xxxxxx) to the lead byte: for a three-byte character
    // ending at 7, start goes 6, 5, 4. `end` must be above 0, because there is no character before
    // position 0.
    start = end;
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    size_t pos = start;
    return next_code_point(text, pos);
}

bool is_word_char(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_PC:
            return true;
        default:
            return c == 0x200C || c == 0x200D;  // joiners count as word characters
    }
}

}  // namespace cedar
