#pragma once
#include <string>

namespace cedar {

// Prepares symbol lookup; run once before the first capture (the crash hook's install).
void prepare_backtrace();
// The calling thread's stack as text, one frame a line with its location where known.
std::string capture_backtrace();

}  // namespace cedar
