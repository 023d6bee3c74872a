#pragma once
// Code-point level helpers for the tokenizer; texts are valid UTF-8 by the time they get here.

#include <cstddef>
#include <string>
#include <string_view>

namespace cedar {

// Decodes the code point starting at `pos` and moves `pos` past it.
char32_t next_code_point(std::string_view text, size_t& pos);
// The code point that ends just before `end`, and where it starts.
char32_t previous_code_point(std::string_view text, size_t end, size_t& start);
// A word character as the `\w` class sees it: letters, marks, decimal digits, connectors.
bool is_word_char(char32_t c);

}  // namespace cedar
