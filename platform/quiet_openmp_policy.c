// The constructor that asks OpenMP to let its idle threads sleep (see quiet_openmp.h). It is
// a shared library of its own because no part of an executable runs at the one moment
// that works: after the C library has taken over the environment, which happens after an
// executable's pre-initialisers, and before OpenMP's library reads it, which happens
// before an executable's initialisers.

#include <stdlib.h>

int cedar_openmp_policy_is_ours = 0;

__attribute__((constructor)) static void cedar_quiet_openmp(void) {
    if (getenv("OMP_WAIT_POLICY") != NULL) return;
    cedar_openmp_policy_is_ours = setenv("OMP_WAIT_POLICY", "passive", 0) == 0;
}
