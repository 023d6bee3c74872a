#pragma once
// Decimal forms of doubles shared by the JSON writer and the typed reader's messages.

#include <string>

namespace cedar {

// The shortest decimal digits that read back to `value` (finite, not negative zero's
// sign: the caller writes signs), and the decimal exponent of the first digit.
struct ShortestDigits {
    std::string digits;  // no leading zeros, at least one digit ("0" for zero)
    int exponent = 0;    // value = d1.d2d3... x 10^exponent
};
ShortestDigits shortest_digits(double magnitude);

// Positional form with at least one fractional digit, never an exponent: 12.0, 12.5,
// 0.0000001, 1 followed by 300 zeros and ".0" for 1e300. "NaN", "inf", "-inf" for
// non-finite values. This is how messages quote a floating-point value they found.
std::string display_double(double value);

}  // namespace cedar
