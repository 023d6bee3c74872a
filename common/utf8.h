#pragma once
// UTF-8 validation and lossy conversion (invalid sequences become U+FFFD), encoding, and
// Unicode white space.

#include <filesystem>
#include <string>
#include <string_view>

namespace cedar {

bool is_valid_utf8(std::string_view bytes);

// Length of the longest prefix of `bytes` that is valid UTF-8 (where a check stopped).
size_t utf8_valid_prefix(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD, so the result is always valid.
std::string lossy_utf8(std::string_view bytes);

// A path as text; bytes that are not UTF-8 become U+FFFD, so this never throws.
std::string path_to_text(const std::filesystem::path& path);

// Appends the UTF-8 form of a code point (at most 0x10FFFF).
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property, not only ASCII spaces.
bool is_white_space(char32_t c);

// `text` without the white space at both ends; bytes that are not UTF-8 are never space.
std::string_view trim_white_space(std::string_view text);

}  // namespace cedar
