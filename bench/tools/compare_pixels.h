#pragma once
// How far apart two outputs of the same work are, sample by sample: the benchmarks' output
// check, so that a faster side is known to have done the same work.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace cedar::bench {

struct PixelDifference {
    double mean = 0;  // mean absolute difference, of 255
    int largest = 0;
    double psnr = std::numeric_limits<double>::infinity();  // dB; infinite when equal
};

// `a` and `b` hold the same number of samples.
inline PixelDifference compare_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    PixelDifference d;
    double sum = 0, squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        sum += e;
        squares += double(e) * e;
        d.largest = std::max(d.largest, e);
    }
    if (a.empty()) return d;
    d.mean = sum / double(a.size());
    if (squares > 0) d.psnr = 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
    return d;
}

inline void print_difference(const PixelDifference& d) {
    std::printf("PSNR %.1f dB, mean difference %.2f, largest %d of 255", d.psnr, d.mean, d.largest);
}

}  // namespace cedar::bench
