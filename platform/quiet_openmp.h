#pragma once
// OpenMP's idle threads, made to sleep at once. OpenMP reads its settings once, from the
// environment, when its library loads: before main, but after the program's own
// pre-initialisers. By default its idle threads spin for several milliseconds on every
// core after each parallel loop (measured: 35 to 65 ms of processor time in all), which
// in quillory is just when the window draws what the loop made, and when the next step's
// threads want the cores. A setting of the user's own is kept.

#include <cstdlib>

namespace cedar {

inline void quiet_openmp(int, char**, char**) { ::setenv("OMP_WAIT_POLICY", "passive", 0); }

}  // namespace cedar

// At namespace scope in the program's main file: pre-initialisers must be part of the
// executable itself. quillory uses it, and so do the benchmarks that time its tools.
#define CEDAR_QUIET_OPENMP_BEFORE_LIBRARIES                                                    \
    [[gnu::section(".preinit_array"), gnu::used]] static void (*const cedar_quiet_openmp_entry)( \
        int, char**, char**) = cedar::quiet_openmp
