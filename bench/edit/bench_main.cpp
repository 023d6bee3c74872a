// The edit engine benchmarks' main: the programs' own allocation policy first, so that
// the figures are those quillory and quillbridge get, then Google Benchmark as usual.

#include <benchmark/benchmark.h>

#include "platform/allocation_policy.h"

int main(int argc, char** argv) {
    cedar::set_allocation_policy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
