// One whole process of the tools chain as the programs run it: their allocation policy,
// the JPEG file read, trimmed, fitted into 1600 x 1600, adjusted and sharpened, and
// stored by the tools output writer at quality 90. For bench/tools/whole_process.sh.
//   chain_process in.jpg out.jpg

#include <cstdio>

#include "bench/tools/jpeg_chain.h"
#include "engine/tools/write_output.h"
#include "platform/allocation_policy.h"
#include "platform/quiet_openmp.h"

CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS;  // OpenMP as quillory runs it

int main(int argc, char** argv) {
    cedar::set_allocation_policy();
    if (argc != 3) {
        std::fputs("usage: chain_process in.jpg out.jpg\n", stderr);
        return 2;
    }
    cedar::OutputSpec spec;
    spec.format = cedar::OutputFormat::jpeg;
    spec.quality = 90;
    return cedar::write_output(cedar::bench::ours_chain_picture(argv[1]), spec, argv[2]) ? 0 : 1;
}
