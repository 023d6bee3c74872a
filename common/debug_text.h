#pragma once
#include <string>
#include <string_view>

namespace cedar {

// A text in its debugging form: in double quotes, with the quote, the backslash and
// control characters escaped, so a message never holds a raw line break.
std::string debug_quoted(std::string_view text);

}  // namespace cedar
