// The strict JSON reader. It builds nlohmann values directly, keeps an explicit stack
// of open containers instead of recursing, and words its faults the way peers of the
// product's JSON expect ("EOF while parsing an object at line 1 column 1").

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/json.h"
#include "common/json_read.h"
#include "common/utf8.h"

namespace cedar {
namespace {

// The limit on containers open at once: the 127th nested bracket is accepted and the 128th fails,
// even if its container would be empty.
constexpr size_t kMaxDepth = 127;

enum class Fault {
    eof_list,
    eof_object,
    eof_string,
    eof_value,
    expected_colon,
    expected_list_comma_or_end,
    expected_object_comma_or_end,
    expected_ident,
    expected_value,
    invalid_escape,
    invalid_number,
    number_out_of_range,
    invalid_unicode_code_point,
    control_character,
    key_must_be_a_string,
    lone_leading_surrogate,
    trailing_comma,
    trailing_characters,
    unexpected_end_of_hex_escape,
    recursion_limit,
    duplicate_field,
};

std::string_view fault_text(Fault fault) {
    switch (fault) {
        case Fault::eof_list: return "EOF while parsing a list";
        case Fault::eof_object: return "EOF while parsing an object";
        case Fault::eof_string: return "EOF while parsing a string";
        case Fault::eof_value: return "EOF while parsing a value";
        case Fault::expected_colon: return "expected `:`";
        case Fault::expected_list_comma_or_end: return "expected `,` or `]`";
        case Fault::expected_object_comma_or_end: return "expected `,` or `}`";
        case Fault::expected_ident: return "expected ident";
        case Fault::expected_value: return "expected value";
        case Fault::invalid_escape: return "invalid escape";
        case Fault::invalid_number: return "invalid number";
        case Fault::number_out_of_range: return "number out of range";
        case Fault::invalid_unicode_code_point: return "invalid unicode code point";
        case Fault::control_character:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Fault::key_must_be_a_string: return "key must be a string";
        case Fault::lone_leading_surrogate: return "lone leading surrogate in hex escape";
        case Fault::trailing_comma: return "trailing comma";
        case Fault::trailing_characters: return "trailing characters";
        case Fault::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
        case Fault::recursion_limit: return "recursion limit exceeded";
        case Fault::duplicate_field: break;  // worded with its key by make_error
    }
    return "invalid JSON";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit of either case, which parse_hex4 turns into a fault.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that end a plain run inside a string: the quote, the backslash and control
// characters. None of them can stand inside a multi-byte UTF-8 sequence, so each run
// must be valid UTF-8 on its own.
struct StringStops {
    // Indexed by the byte as unsigned: a plain char may be negative for bytes from 0x80 up, and
    // would index before the table.
    bool stop[256] = {};
    constexpr StringStops() {
        for (int c = 0; c < 0x20; ++c) stop[c] = true;
        stop[static_cast<int>('"')] = true;
        stop[static_cast<int>('\\')] = true;
    }
};
constexpr StringStops kStringStops;

// Reads one text, with `p_` moving forward only. A parse method that returns false has first
// recorded its fault through fail_at, and run then turns that record into an Error, so a false
// result must be passed straight up without more parsing.
class Parser {
public:
    Parser(std::string_view text, const JsonParseOptions& options)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {}

    Result<Json> run();

private:
    // A failure at the byte `at` (its column counts it), or at the end of the text.
    bool fail_at(Fault fault, const char* at) {
        fault_ = fault;
        // One past the faulty byte, so the distance from the line start is a column counted from
        // 1. At the end of the text it stays at `end_`: for "{" alone that gives column 1, the
        // last byte there is.
        fault_end_ = at < end_ ? at + 1 : end_;
        return false;
    }
    bool fail_here(Fault fault) { return fail_at(fault, p_); }

    void skip_whitespace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
    }

    bool parse_value_start(Json& slot);
    bool open_container(Json& slot, bool object);
    bool next_slot(Json*& slot);
    bool begin_member(Json& object, Json*& slot);
    void report_repeated_key(const std::string& key) const;
    bool parse_string(std::string& out);
    bool parse_escape(std::string& out);
    bool parse_hex4(uint32_t& value);
    bool parse_literal(Json& slot, std::string_view word, Json value);
    bool parse_number(Json& slot);
    bool parse_float(const char* start, Json& slot);
    Error make_error() const;

    const char* begin_;
    const char* p_;
    const char* end_;
    // A reference, as `begin_` to `end_` are pointers into the caller's text: both must outlive
    // the parser.
    const JsonParseOptions& options_;
    // The pointers lead into the parent containers. They stay valid because a parent gains no
    // member or element while a child of it is open.
    std::vector<Json*> open_;  // containers being filled, outermost first
    // For each open container, the key of the member it is the value of (null in arrays
    // and at the root); `value_key_` is that key for the value being read now.
    std::vector<const std::string*> open_keys_;
    const std::string* value_key_ = nullptr;
    Fault fault_ = Fault::expected_value;
    const char* fault_end_ = nullptr;
    std::string fault_key_;
};

// Each pass reads one scalar or opening bracket into `slot`, then asks next_slot where the next
// value goes. For `[1,[]]` the passes read the outer bracket, the 1 and the finished `[]`;
// next_slot then closes the outer list, leaving no slot and no open container, and the loop ends.
Result<Json> Parser::run() {
    Json root;
    Json* slot = &root;
    while (slot != nullptr) {
        skip_whitespace();
        if (!parse_value_start(*slot)) return std::unexpected(make_error());
        slot = nullptr;
        // Repeats because one value can be the last of several containers: after the 1 in `[[1]]`
        // two closing brackets are read before the loop ends.
        while (slot == nullptr && !open_.empty())
            if (!next_slot(slot)) return std::unexpected(make_error());
    }
    skip_whitespace();
    if (p_ != end_) {
        fail_here(Fault::trailing_characters);
        return std::unexpected(make_error());
    }
    return root;
}

// Reads a scalar into `slot`, or opens an array or object there.
bool Parser::parse_value_start(Json& slot) {
    if (p_ == end_) return fail_here(Fault::eof_value);
    switch (*p_) {
        case '{': return open_container(slot, true);
        case '[': return open_container(slot, false);
        case '"': {
            std::string text;
            if (!parse_string(text)) return false;
            slot = std::move(text);
            return true;
        }
        case 't': return parse_literal(slot, "true", true);
        case 'f': return parse_literal(slot, "false", false);
        case 'n': return parse_literal(slot, "null", nullptr);
        default:
            if (*p_ == '-' || is_digit(*p_)) {
                const char* start = p_;
                if (!parse_number(slot)) return false;
                // The number has been parsed in full by now, so a malformed or too large one has
                // already failed. The parsed value is then replaced by the source bytes, which
                // keep spellings such as `1.50` that a double would lose.
                if (options_.keep_number_text) {
                    slot = Json::binary(std::vector<std::uint8_t>(start, p_), kJsonNumberTextSubtype);
                }
                return true;
            }
            return fail_here(Fault::expected_value);
    }
}

// An empty container is complete at once; any other stays open on the stack.
bool Parser::open_container(Json& slot, bool object) {
    if (open_.size() >= kMaxDepth) return fail_here(Fault::recursion_limit);
    ++p_;
    slot = object ? Json::object() : Json::array();
    skip_whitespace();
    if (p_ == end_) return fail_here(object ? Fault::eof_object : Fault::eof_list);
    // next_slot takes an empty container for one that has just been opened, so `[]` and `{}` have
    // to be finished here and must not reach the stack.
    if (*p_ == (object ? '}' : ']')) {
        ++p_;
        return true;
    }
    open_.push_back(&slot);
    // Saved now, because reading the container's own members overwrites `value_key_`.
    open_keys_.push_back(value_key_);
    return true;
}

// Called with the innermost open container: right after it opened (it is still empty)
// chooses the place of its first value; after a value reads "," and chooses the next
// place, or reads the closing bracket and pops the container, leaving `slot` null.
bool Parser::next_slot(Json*& slot) {
    Json& container = *open_.back();
    bool object = container.is_object();
    // Once a first place has been made the container is no longer empty, even if the value read
    // into it is null, so this test tells the first call from later ones.
    if (!container.empty()) {
        skip_whitespace();
        if (p_ == end_) return fail_here(object ? Fault::eof_object : Fault::eof_list);
        if (*p_ == (object ? '}' : ']')) {
            ++p_;
            open_.pop_back();
            open_keys_.pop_back();
            return true;
        }
        if (*p_ != ',') {
            return fail_here(object ? Fault::expected_object_comma_or_end
                                    : Fault::expected_list_comma_or_end);
        }
        ++p_;
        skip_whitespace();
        // A text that stops after a comma lacks a value: `[1,` reports that, while `[1` reports an
        // unfinished list.
        if (p_ == end_) return fail_here(Fault::eof_value);
        // Checked here so that `[1,]` is refused at its bracket, column 4, with a message about
        // the comma rather than about a missing value.
        if (*p_ == (object ? '}' : ']')) return fail_here(Fault::trailing_comma);
    }
    if (object) return begin_member(container, slot);
    // Elements have no key; leaving the old one would put a stale name in the path of a container
    // opened here.
    value_key_ = nullptr;
    // Adds a null element for run to fill. Growing the array may move its earlier elements, which
    // is harmless since those are complete and no pointer on the stack leads into them.
    slot = &container.get_ref<Json::array_t&>().emplace_back();
    return true;
}

// Reads `"key":` and makes the member's slot.
bool Parser::begin_member(Json& object, Json*& slot) {
    // Both ways here have skipped whitespace and ruled out the end of the text, so reading `*p_`
    // is valid.
    if (*p_ != '"') return fail_here(Fault::key_must_be_a_string);
    // Kept so that a duplicate key is reported at its opening quote and not at the colon, where
    // `p_` stands by then.
    const char* key_start = p_;
    std::string key;
    if (!parse_string(key)) return false;
    skip_whitespace();
    if (p_ == end_) return fail_here(Fault::eof_object);
    if (*p_ != ':') return fail_here(Fault::expected_colon);
    ++p_;
    auto& members = object.get_ref<Json::object_t&>();
    // The string may have been moved into the map, so the code below reads the key from
    // `it->first`, which holds it whether or not it was new.
    auto [it, inserted] = members.try_emplace(std::move(key));
    if (!inserted) {
        // `reject_duplicate_keys` holds at any depth, while `unique_keys` are looked up only when
        // one container is open, that is, for members of the root object.
        bool unique = options_.reject_duplicate_keys ||
                      (open_.size() == 1 && std::ranges::find(options_.unique_keys, it->first) !=
                                                options_.unique_keys.end());
        if (unique) {
            fault_key_ = it->first;
            return fail_at(Fault::duplicate_field, key_start);
        }
        if (options_.on_repeated_key) report_repeated_key(it->first);
        it->second = nullptr;  // the last value of a repeated key wins
    }
    // Set after the report above, so the reported path ends at the enclosing object and doesn't
    // include the repeated key.
    value_key_ = &it->first;
    slot = &it->second;
    return true;
}

// The path holds the member names around the object and skips arrays. For `{"a":[{"b":1,"b":2}]}`
// the saved keys are null, "a" and null, so the callback gets the path "a" and the key "b". The
// path and its views are built for this call, so a callback that keeps them must copy the text.
void Parser::report_repeated_key(const std::string& key) const {
    std::vector<std::string_view> path;
    for (const std::string* member : open_keys_)
        if (member != nullptr) path.emplace_back(*member);
    options_.on_repeated_key(path, key);
}

// Appends to `out` run by run: plain bytes up to the next stop are copied together, then an escape
// is decoded or the string ends. Expects `p_` on the opening quote and leaves it after the closing
// one.
bool Parser::parse_string(std::string& out) {
    ++p_;  // opening quote
    for (;;) {
        const char* run = p_;
        // Collects the bits of the run's bytes; the top bit ends up set if at least one byte is
        // not ASCII.
        uint8_t seen = 0;
        while (p_ < end_ && !kStringStops.stop[static_cast<uint8_t>(*p_)]) seen |= static_cast<uint8_t>(*p_++);
        std::string_view text(run, static_cast<size_t>(p_ - run));
        // A pure ASCII run needs no UTF-8 check. The check comes before the test for the end of
        // the text, so a string cut off inside a character reports the bad code point, not the
        // end.
        if (seen >= 0x80) {
            size_t valid = utf8_valid_prefix(text);
            if (valid < text.size()) return fail_at(Fault::invalid_unicode_code_point, run + valid);
        }
        out.append(text);
        if (p_ == end_) return fail_here(Fault::eof_string);
        uint8_t c = static_cast<uint8_t>(*p_);
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c == '\\') {
            if (!parse_escape(out)) return false;
        } else {
            // The remaining stops are control characters: a raw tab or line break inside a string
            // is refused and has to be written as an escape.
            return fail_here(Fault::control_character);
        }
    }
}

bool Parser::parse_escape(std::string& out) {
    ++p_;  // backslash
    if (p_ == end_) return fail_here(Fault::eof_string);
    // Steps past the letter at once, which is why the fault for an unknown escape points at `p_ -
    // 1`.
    char c = *p_++;
    switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return fail_at(Fault::invalid_escape, p_ - 1);
    }
    uint32_t first = 0;
    if (!parse_hex4(first)) return false;
    // A low surrogate can't come first. parse_hex4 has moved past the digits, so `p_ - 1` is the
    // last of the four.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_at(Fault::lone_leading_surrogate, p_ - 1);
    // Outside the surrogate range the four digits are the code point itself.
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(out, first);
        return true;
    }
    for (char expected : {'\\', 'u'}) {
        if (p_ == end_) return fail_here(Fault::eof_string);
        if (*p_ != expected) return fail_here(Fault::unexpected_end_of_hex_escape);
        ++p_;
    }
    uint32_t second = 0;
    if (!parse_hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_at(Fault::lone_leading_surrogate, p_ - 1);
    append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
}

// Reads exactly four digits, so the value is at most 0xFFFF; further hex digits belong to the
// string's text.
bool Parser::parse_hex4(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return fail_here(Fault::eof_string);
        int digit = hex_value(*p_);
        if (digit < 0) return fail_here(Fault::invalid_escape);
        value = value * 16 + static_cast<uint32_t>(digit);
        ++p_;
    }
    return true;
}

// Checks no word boundary: in `truex` the literal is accepted, and the `x` then fails as trailing
// characters or as a missing comma. `trux` fails here at the `x`, and `tru` as an early end.
bool Parser::parse_literal(Json& slot, std::string_view word, Json value) {
    for (char expected : word) {
        if (p_ == end_) return fail_here(Fault::eof_value);
        if (*p_ != expected) return fail_here(Fault::expected_ident);
        ++p_;
    }
    slot = std::move(value);
    return true;
}

// Stores an integer exactly where it can: unsigned when it has no minus sign, signed when it has.
// Fractions, exponents and integers outside 64 bits go to parse_float, which reads the number
// again from `start`.
bool Parser::parse_number(Json& slot) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return fail_here(Fault::eof_value);
    uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
        ++p_;
        // A leading zero must stand alone, so `01` is refused at the 1.
        if (p_ < end_ && is_digit(*p_)) return fail_here(Fault::invalid_number);
    } else if (is_digit(*p_)) {
        while (p_ < end_ && is_digit(*p_)) {
            uint64_t digit = static_cast<uint64_t>(*p_ - '0');
            // Tested before multiplying. 18446744073709551615 still passes; with a final 6 the
            // limit drops to 1844674407370955160, below the 1844674407370955161 read so far. The
            // loop goes on after an overflow because parse_float needs `p_` past the digits; the
            // wrapped magnitude is not used.
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
            ++p_;
        }
    } else {
        return fail_here(Fault::invalid_number);
    }
    bool fraction_or_exponent = p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E');
    if (fraction_or_exponent || overflow) return parse_float(start, slot);
    if (!negative) {
        slot = magnitude;
    } else if (magnitude == 0) {
        slot = -0.0;  // "-0" is not an integer: its sign would be lost
    } else if (magnitude <= uint64_t{1} << 63) {
        // Negating while unsigned avoids signed overflow for 2^63, which has no positive int64_t
        // and becomes the lowest value.
        slot = static_cast<int64_t>(0 - magnitude);
    } else {
        return parse_float(start, slot);
    }
    return true;
}

// Decimal exponent of the leading digit of a well-formed number, roughly; only used
// to tell an overflow from an underflow.
long long rough_magnitude(std::string_view number) {
    // Skips the sign, leading zeros and the point to find the first digit that counts.
    size_t i = number.find_first_not_of("-0.");
    // Without an exponent the digits run to the end: an integer literal has no `e`.
    size_t exponent_at = std::min(number.find_first_of("eE"), number.size());
    long long exponent = 0;
    if (exponent_at < number.size()) {
        std::string_view digits = number.substr(exponent_at + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        // The cap keeps a very long exponent from overflowing; at a billion it is already far
        // beyond a double's range.
        for (char c : digits)
            if (is_digit(c)) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    // The digits are all zero, so the value is zero whatever the exponent, and `0e999` must not
    // pass for an overflow.
    if (i >= exponent_at) return std::numeric_limits<long long>::min();
    size_t point = number.find('.');
    // In `123.4e5` the leading digit stands two places before the units, so 2 + 5 = 7. In
    // `0.001e-400` it is three places after the point, so -3 - 400 = -403.
    long long lead = point == std::string_view::npos || point > i
                         ? static_cast<long long>(std::min(point, exponent_at) - i) - 1
                         : -static_cast<long long>(i - point);
    return lead + exponent;
}

// Expects `p_` just after the integer digits. It checks the JSON form of the fraction and exponent
// itself, each needing at least one digit, and then converts the whole number from `start`.
bool Parser::parse_float(const char* start, Json& slot) {
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_) return fail_here(Fault::eof_value);
        if (!is_digit(*p_)) return fail_here(Fault::invalid_number);
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail_here(Fault::eof_value);
        if (!is_digit(*p_)) return fail_here(Fault::invalid_number);
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(start, p_, value);
    // This one code stands for both too large and too small, and `value` is left unset by it.
    // `1e400` has magnitude 400 and fails; `1e-400` becomes zero with its sign kept.
    if (ec == std::errc::result_out_of_range) {
        if (rough_magnitude(std::string_view(start, p_ - start)) > 0)
            return fail_at(Fault::number_out_of_range, p_ - 1);
        value = *start == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
        return fail_at(Fault::invalid_number, start);
    }
    slot = value;
    return true;
}

// Finds the position by scanning the text again, so the parser needn't count lines as it goes.
// Columns count bytes, not characters. If the faulty byte is itself a line break, as in a string
// broken across lines, the error names the next line with column 0.
Error Parser::make_error() const {
    size_t line = 1 + static_cast<size_t>(std::count(begin_, fault_end_, '\n'));
    const char* line_start = fault_end_;
    while (line_start > begin_ && line_start[-1] != '\n') --line_start;
    size_t column = static_cast<size_t>(fault_end_ - line_start);
    std::string text = fault_ == Fault::duplicate_field ? duplicate_field(fault_key_).message()
                                                        : std::string(fault_text(fault_));
    return Error(text + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

}  // namespace

// Running out of memory becomes an ordinary error, while other exceptions, such as one thrown by
// the `on_repeated_key` callback, pass through to the caller.
Result<Json> parse_json(std::string_view text, JsonParseOptions options) {
    Parser parser(text, options);
    try {
        return parser.run();
    } catch (const std::bad_alloc&) {
        return fail("out of memory while parsing JSON");
    }
}

}  // namespace cedar
