#pragma once
// UTF-8 validation and lossy conversion (invalid sequences become U+FFFD).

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

}  // namespace cedar
