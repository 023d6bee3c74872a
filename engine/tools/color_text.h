#pragma once
// The colour syntax of tools requests: optional white space, any number of leading "#",
// then rrggbb or rrggbbaa in hexadecimal digits of either case.

#include <string_view>

#include "common/error.h"
#include "engine/tools/tool_types.h"

namespace cedar {

// Fails with "bad colour {text} (use #rrggbb)" for a wrong length and "bad colour {text}"
// for a pair that is not two hexadecimal digits, quoting `text` as received.
Result<Color> parse_color_text(std::string_view text);

}  // namespace cedar
