/*
 * Turns text into a path without altering it, after refusing text that holds a NUL.
 */
#include "platform/path_text.h"

namespace cedar {

Result<std::filesystem::path> path_from_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return fail("the path contains a NUL character");
    return std::filesystem::path(text);
}

}  // namespace cedar
