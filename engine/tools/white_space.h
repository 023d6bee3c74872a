#pragma once
// Trimming by the Unicode White_Space property, as colour texts and watermark texts are
// trimmed (not only ASCII spaces).

#include <string_view>

namespace cedar {

// `text` without the white space at both ends; bytes that are not UTF-8 are never space.
std::string_view trim_white_space(std::string_view text);

}  // namespace cedar
