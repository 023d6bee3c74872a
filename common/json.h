#pragma once
// The one JSON module: strict reading and exact writing. Never call nlohmann's own
// parse or dump for the product's input and output; they differ in the details peers
// depend on (error wording, number forms, escapes).
//
// Values are nlohmann::json. `Json` objects keep their keys in byte order, which is what
// objects built freely need; `OrderedJson` keeps insertion order, for typed records
// written in their declared order. A parsed number keeps its form: unsigned 64-bit,
// signed 64-bit (negative values only) or double (any number with a fraction or an
// exponent, "-0", or an integer beyond 64 bits).
//
// Typed reading of records and enumerations lives in common/json_read.h.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace cedar {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct JsonParseOptions {
    // Any key repeated within one object, at any depth, fails the parse with
    // "duplicate field `{key}`". Otherwise the last value of a repeated key wins.
    bool reject_duplicate_keys = false;
    // Keys that may occur only once in the top-level object: the fields of a typed
    // record read from this text. Other keys may repeat (and are then ignored by the
    // record reader anyway). Same error as above.
    std::span<const std::string_view> unique_keys = {};
    // Told of every repeated key that does not fail the parse, before the last value wins:
    // `path` holds the keys of the object members enclosing the object that repeats it,
    // outermost first (array levels add nothing). Lets a caller refuse repeats in some
    // parts of a document only.
    std::function<void(std::span<const std::string_view> path, std::string_view key)> on_repeated_key = {};
    // Every number is kept as the text it was read from (a binary value of subtype
    // `kJsonNumberTextSubtype`), which the writers copy back unchanged: for documents of
    // other programs that are rewritten around parts we do not understand, so a 30-digit
    // integer or "1.50" comes back as it was. Such numbers cannot be read as numbers.
    bool keep_number_text = false;
};

constexpr std::uint8_t kJsonNumberTextSubtype = 0x4e;

// Reads exactly one JSON value (RFC 8259, no extensions). Space, tab, line feed and
// carriage return may surround it; anything else after it is "trailing characters".
// The text must be valid UTF-8; a byte-order mark is refused like any other stray
// character. Arrays and objects nest at most 127 levels ("recursion limit exceeded");
// the reader keeps its own stack, so no input can exhaust the machine stack.
//
// The error message is "{description} at line {l} column {c}", e.g.
// "EOF while parsing an object at line 1 column 1" (lines from 1, columns counted in
// bytes from 1; an error at the end of the text points at its last byte). The MCP loop
// puts "parse error: " in front of it.
Result<Json> parse_json(std::string_view text, JsonParseOptions options = {});

// Compact text: no whitespace anywhere. Strings escape only what JSON requires: the
// quote and backslash, \b \t \n \f \r, other bytes below 0x20 as \u00xx; everything
// else, the solidus and non-ASCII included, is copied as UTF-8. Text that is not valid
// UTF-8 (a path's bytes) is written with U+FFFD in place of the bad bytes, so writing
// never throws. Doubles are written by `write_json_double`; non-finite ones as null.
std::string write_json(const Json& value);
std::string write_json(const OrderedJson& value);

// The same forms, laid out with two-space indentation: one member or element a line,
// "key": value with one space after the colon, "{}" and "[]" for empty containers, and
// no line feed after the last bracket (the written form of settings.json).
std::string write_json_pretty(const Json& value);
std::string write_json_pretty(const OrderedJson& value);

// The written form of a finite double: the shortest digits that read back to the same
// value, positional for decimal exponents -5..15 and always with a fraction there
// (100.0, 0.05000000074505806, 0.00001), otherwise with a signed exponent (1e+16, 1e-6,
// 1.5e-7). Appends to `out`.
void write_json_double(double value, std::string& out);

}  // namespace cedar
