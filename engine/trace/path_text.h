#pragma once
// The text of path data: the two-decimal number form and the command writer that
// picks the shorter of the absolute and relative forms.

#include <string>
#include <vector>

#include "engine/trace/trace.h"

namespace cedar::trace {

// Rounded to two decimals, halves away from zero; "0" for zero of either sign,
// otherwise without trailing zeros and without the leading zero: 0.5 -> ".5".
std::string format_number(double value);

// The "d" attribute of one shape: no spaces, the first move-to absolute, every other
// command the shorter of its absolute and relative forms (absolute on a tie).
std::string path_data(const std::vector<SubPath>& subpaths);

}  // namespace cedar::trace
