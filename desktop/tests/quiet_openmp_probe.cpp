// A program set up as quillory is for OpenMP: its main file holds the initialiser and it is
// linked with the library that gives OpenMP its setting. It starts one program, as
// quillory starts the folder opener: a shell that prints what it finds of the setting.

#include <spawn.h>
#include <sys/wait.h>

#include "platform/quiet_openmp.h"

extern char** environ;

CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS;

int main() {
    char shell[] = "/bin/sh", option[] = "-c", script[] = "printf 'child: %s\\n' \"${OMP_WAIT_POLICY-none}\"";
    char* argv[] = {shell, option, script, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
