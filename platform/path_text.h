#pragma once
// Paths that arrive as text from outside: a client's arguments, the page's commands.

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace cedar {

// The path the text names. The OS reads a path only up to its first NUL, so a text holding
// one would open or write another file than the one named: it is refused, never cut.
Result<std::filesystem::path> path_from_text(std::string_view text);

}  // namespace cedar
