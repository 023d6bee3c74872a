#pragma once
// Reduces a text this program did not write (an exception's own message) before it may
// leave the machine in a crash report.

#include <string>
#include <string_view>

namespace cedar {

// Replaces every absolute file path by "<path>" and drops the "user:password@" part of
// every URL. A path that starts after a quote or an opening bracket runs to the matching
// closer, so names with spaces go whole; any other ends at punctuation, or at white space
// unless the next word still holds a '/' (names with spaces in a bare path).
std::string reduce_foreign_text(std::string_view text);

}  // namespace cedar
