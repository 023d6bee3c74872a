#pragma once
// What one piece of work costs in memory: the pages it touched for the first time (minor
// page faults, each a page the kernel had to find and clear) and how far the resident
// size rose above where it stood when the work began.

#include <cstdint>

namespace cedar::bench {

struct MemoryCost {
    double fresh_mib = 0.0;     // newly touched pages, in MiB
    double peak_rise_mib = 0.0;  // highest resident size during the work, less the size at its start
};

// The process's resident size now, in MiB.
double resident_mib();

// Started just before the work, read just after it. Resets the process's resident
// high-water mark, so only one probe may be open at a time.
class MemoryProbe {
public:
    MemoryProbe();
    MemoryCost finish() const;

private:
    int64_t faults_at_start_;
    double resident_at_start_mib_;
};

}  // namespace cedar::bench
