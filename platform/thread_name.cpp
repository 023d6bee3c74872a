#include "platform/thread_name.h"

#include <pthread.h>

namespace cedar {

void set_thread_name(std::string_view name) {
    std::string shortened(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

std::string current_thread_name() {
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace cedar
