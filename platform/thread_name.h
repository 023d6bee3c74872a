#pragma once
#include <string>
#include <string_view>

namespace cedar {

// Names the calling thread (the OS keeps the first 15 bytes).
void set_thread_name(std::string_view name);
// The calling thread's name as the OS holds it. A thread nobody named carries the name of
// the thread that started it.
std::string current_thread_name();
// The name set_thread_name gave the calling thread, in full; empty when it was never named
// through it, whatever the OS holds.
std::string given_thread_name();

}  // namespace cedar
