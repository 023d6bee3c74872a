// quillory: the desktop program. Its whole interface is the compiled-in page in one window.

#include "desktop/commands.h"
#include "desktop/program.h"
#include "platform/allocation_policy.h"
#include "platform/quiet_openmp.h"

CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS;

int main(int argc, char** argv) {
    cedar::set_allocation_policy();
    return cedar::run_quillory(argc, argv, cedar::dispatch_command);
}
