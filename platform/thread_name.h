#pragma once
#include <string>
#include <string_view>

namespace cedar {

// Names the calling thread (the OS keeps the first 15 bytes).
void set_thread_name(std::string_view name);
// The calling thread's name as the OS holds it.
std::string current_thread_name();

}  // namespace cedar
