#pragma once
// How a reply's status reads in our error texts: the code, a space and its standard
// reason phrase ("404 Not Found"), or "<unknown status code>" for a code without one.

#include <cstdint>
#include <string>
#include <string_view>

namespace cedar {

// The standard reason phrase of `code`; empty when it has none.
std::string_view reason_phrase(uint16_t code);

std::string status_text(uint16_t code);

}  // namespace cedar
