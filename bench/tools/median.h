#pragma once
// The middle of a set of timings, shared by the benchmarks that report medians of rounds.

#include <algorithm>
#include <vector>

namespace cedar::bench {

// The middle value; of an even count the upper of the two middle ones. `values` is not empty.
inline double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace cedar::bench
