#include "bench/tools_memory/memory_probe.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace cedar::bench {
namespace {

int64_t minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A "kB" line of /proc/self/status, in MiB; 0 when it is missing.
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0.0;
}

// Writing 5 to clear_refs sets the high-water mark back to the current resident size.
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

double resident_mib() { return status_mib("VmRSS"); }

MemoryProbe::MemoryProbe() {
    reset_resident_peak();
    resident_at_start_mib_ = status_mib("VmRSS");
    faults_at_start_ = minor_faults();
}

MemoryCost MemoryProbe::finish() const {
    const double page_mib = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    return {static_cast<double>(minor_faults() - faults_at_start_) * page_mib,
            status_mib("VmHWM") - resident_at_start_mib_};
}

}  // namespace cedar::bench
