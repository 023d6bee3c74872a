// The exact JSON writer, compact and pretty, for free objects (keys in byte order) and
// typed records (declared order) alike.

#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/json.h"
#include "common/json_number.h"
#include "common/utf8.h"

namespace cedar {
namespace {

// For each byte: 0 copy as is, otherwise the letter of its short escape, or 'u'.
struct EscapeTable {
    // Zero by default, so bytes from 0x80 up, the parts of multi-byte characters, are copied
    // unchanged.
    char escape[256] = {};
    constexpr EscapeTable() {
        // Every control byte gets the long form first; the assignments after the loop replace it
        // where a short escape exists, so they must stay below.
        for (int c = 0; c < 0x20; ++c) escape[c] = 'u';
        escape[static_cast<int>('\b')] = 'b';
        escape[static_cast<int>('\t')] = 't';
        escape[static_cast<int>('\n')] = 'n';
        escape[static_cast<int>('\f')] = 'f';
        escape[static_cast<int>('\r')] = 'r';
        escape[static_cast<int>('"')] = '"';
        escape[static_cast<int>('\\')] = '\\';
    }
};
constexpr EscapeTable kEscapes;

// Copies stretches of plain bytes in one go; run marks the first byte not yet written. For a"b the
// quote at index 1 flushes a, adds \" and sets run to 2, and the append after the loop writes b.
// Bytes are not checked here, so the caller passes valid UTF-8.
void write_escaped(std::string_view text, std::string& out) {
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // char may be signed, and without the cast a byte above 0x7F could become a negative
        // index.
        char e = kEscapes.escape[static_cast<uint8_t>(text[i])];
        if (e == 0) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out += '\\';
        if (e != 'u') {
            out += e;
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        uint8_t c = static_cast<uint8_t>(text[i]);
        // The backslash is already written. Byte 0x1f adds u00, then 1 from the high four bits and
        // f from the low four.
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void write_string(std::string_view text, std::string& out) {
    if (is_valid_utf8(text)) {
        write_escaped(text, out);
    } else {
        write_escaped(lossy_utf8(text), out);
    }
}

// indent < 0: compact; otherwise the number of spaces a level.
template <class J>
class Writer {
public:
    Writer(std::string& out, int indent) : out_(out), indent_(indent) {}

    // Recurses through array and object, one level deeper for each container, so stack use grows
    // with the nesting of the value.
    void value(const J& v, int level) {
        switch (v.type()) {
            case nlohmann::json::value_t::null: out_ += "null"; break;
            case nlohmann::json::value_t::boolean: out_ += v.template get<bool>() ? "true" : "false"; break;
            case nlohmann::json::value_t::number_unsigned:
                integer(v.template get<uint64_t>());
                break;
            case nlohmann::json::value_t::number_integer:
                integer(v.template get<int64_t>());
                break;
            case nlohmann::json::value_t::number_float: number(v.template get<double>()); break;
            case nlohmann::json::value_t::string:
                write_string(v.template get_ref<const typename J::string_t&>(), out_);
                break;
            case nlohmann::json::value_t::array: array(v, level); break;
            case nlohmann::json::value_t::object: object(v, level); break;
            case nlohmann::json::value_t::binary: number_text(v.get_binary()); break;
            case nlohmann::json::value_t::discarded: out_ += "null"; break;
        }
    }

private:
    template <class Int>
    void integer(Int n) {
        // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
        // characters, so to_chars does not run out of room.
        char buf[24];
        auto result = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, result.ptr);
    }

    // A number kept as read (see `keep_number_text`); other binary values have no JSON form.
    void number_text(const typename J::binary_t& bytes) {
        if (bytes.has_subtype() && bytes.subtype() == kJsonNumberTextSubtype) {
            out_.append(bytes.begin(), bytes.end());
        } else {
            out_ += "null";
        }
    }

    void number(double d) {
        if (std::isfinite(d)) {
            write_json_double(d, out_);
        } else {
            out_ += "null";
        }
    }

    void array(const J& v, int level) {
        // Returning before any newline is written keeps an empty container on one line in the
        // pretty form.
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : v) {
            separator(first, level + 1);
            value(element, level + 1);
        }
        // The bracket goes back to the container's own level, one less than its elements.
        close(']', level);
    }

    void object(const J& v, int level) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        // Iteration follows the object type's own order, so the same loop gives sorted keys for
        // Json and insertion order for OrderedJson.
        for (const auto& [key, member] : v.items()) {
            separator(first, level + 1);
            write_string(key, out_);
            out_ += indent_ < 0 ? ":" : ": ";
            value(member, level + 1);
        }
        close('}', level);
    }

    // Clears first through the reference, so the comma goes before each item except the first and
    // none trails the last.
    void separator(bool& first, int level) {
        if (!first) out_ += ',';
        first = false;
        newline(level);
    }

    void close(char bracket, int level) {
        newline(level);
        out_ += bracket;
    }

    void newline(int level) {
        // Compact output stops here, which lets array, object and close share one path for both
        // layouts.
        if (indent_ < 0) return;
        out_ += '\n';
        out_.append(static_cast<size_t>(indent_ * level), ' ');
    }

    std::string& out_;
    int indent_;
};

template <class J>
std::string write_with(const J& value, int indent) {
    std::string out;
    // Level 0 puts the outermost closing bracket at the start of its line.
    Writer<J>(out, indent).value(value, 0);
    return out;
}

}  // namespace

std::string write_json(const Json& value) { return write_with(value, -1); }
std::string write_json(const OrderedJson& value) { return write_with(value, -1); }
std::string write_json_pretty(const Json& value) { return write_with(value, 2); }
std::string write_json_pretty(const OrderedJson& value) { return write_with(value, 2); }

}  // namespace cedar
