/*
 * Keeps a thread's name twice: shortened in the OS, and in full in a thread-local string.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace cedar {

namespace {
thread_local std::string given_name;
}  // namespace

void set_thread_name(std::string_view name) {
    given_name = name;
    // With the closing NUL this fills the 16-byte limit; a longer name would be refused, not cut.
    std::string shortened(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

std::string current_thread_name() {
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

std::string given_thread_name() { return given_name; }

}  // namespace cedar
