/*
 * Turns doubles into decimal text in two steps: shortest_digits splits a magnitude into digits and
 * a decimal exponent, then an append helper lays them out. The two public writers put the sign in
 * front themselves and differ in range: write_json_double changes to an exponent outside -5..15,
 * while display_double stays positional and also words non-finite values.
 */
#include "common/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/json.h"

namespace cedar {
namespace {

// Digits and zeros in positional form, the fraction always present.
void append_positional(const ShortestDigits& s, std::string& out) {
    // The point falls before, inside or after the digits: "15" becomes 0.015 for k = -2, 1.5 for k
    // = 0 and 1500.0 for k = 3.
    int n = static_cast<int>(s.digits.size());
    int k = s.exponent;
    if (k < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-k - 1), '0');
        out += s.digits;
    } else if (k < n - 1) {
        out.append(s.digits, 0, static_cast<size_t>(k + 1));
        out += '.';
        out.append(s.digits, static_cast<size_t>(k + 1));
    } else {
        out += s.digits;
        out.append(static_cast<size_t>(k + 1 - n), '0');
        out += ".0";
    }
}

void append_exponential(const ShortestDigits& s, std::string& out) {
    out += s.digits[0];
    if (s.digits.size() > 1) {
        out += '.';
        out.append(s.digits, 1);
    }
    out += s.exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(s.exponent));
}

}  // namespace

ShortestDigits shortest_digits(double magnitude) {
    // Scientific to_chars gives the shortest round-trip digits, ties to the nearest.
    char buf[40];
    auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(magnitude), std::chars_format::scientific);
    ShortestDigits s;
    const char* p = buf;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p != '.') s.digits += *p;
    // from_chars takes a minus but no plus, so "e+16" is entered two characters in and "e-07" one.
    if (p < result.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, s.exponent);
    return s;
}

void write_json_double(double value, std::string& out) {
    // signbit, unlike value < 0, also catches negative zero, which comes out as -0.0.
    if (std::signbit(value)) out += '-';
    ShortestDigits s = shortest_digits(value);
    if (s.exponent >= -5 && s.exponent <= 15) {
        append_positional(s, out);
    } else {
        append_exponential(s, out);
    }
}

std::string display_double(double value) {
    if (std::isnan(value)) return "NaN";
    std::string out;
    if (std::signbit(value)) out += '-';
    if (std::isinf(value)) return out + "inf";
    append_positional(shortest_digits(value), out);
    return out;
}

}  // namespace cedar
