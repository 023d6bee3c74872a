/*
 * Turns a run's error into text, testing for cancellation before reading the error.
 */
#include "engine/tools/tools_context.h"

namespace cedar {

std::string tools_error_text(const ToolsError& error) {
    if (is_cancelled(error)) return std::string(Cancelled::kMessage);
    return std::get<Error>(error).to_string();
}

}  // namespace cedar
