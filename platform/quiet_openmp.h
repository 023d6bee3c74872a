#pragma once
// OpenMP's idle threads, made to sleep at once. By default they spin on their cores for a
// while after each parallel loop, waiting for the next one; in quillory that is just when
// the window draws what the loop made, and when the next step's threads want the cores.
// OpenMP reads this setting once, from the environment, when its library starts. A small
// library of ours (quiet_openmp_policy.c), started just before it, puts the setting into
// the environment; the program's own initialiser, which runs after every library's, takes
// it out again, so the programs we start (the folder opener, the browser, WebKit's
// processes) get the environment the user gave us. A setting of the user's own is kept,
// in our process and in theirs.

#include <cstdlib>

// Set by the library when the setting in the environment is ours.
extern "C" int cedar_openmp_policy_is_ours;

namespace cedar {

inline void forget_quiet_openmp() {
    if (cedar_openmp_policy_is_ours) ::unsetenv("OMP_WAIT_POLICY");
    cedar_openmp_policy_is_ours = 0;
}

}  // namespace cedar

// At namespace scope in the main file of a program linked with cedar_quiet_openmp() (see
// cmake/quiet_openmp.cmake): an initialiser of the executable itself runs after those of
// the libraries it loads. quillory uses it, and so do benchmarks that run its code as it does.
#define CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS                                                               \
    [[gnu::constructor]] static void cedar_forget_quiet_openmp_entry() { cedar::forget_quiet_openmp(); } \
    static_assert(true, "ends the macro's statement")
