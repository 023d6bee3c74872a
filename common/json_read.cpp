/*
 * Turns parsed JSON values into C++ values, or into errors that quote what was found. The scalar
 * readers test the value's kind before they fetch it, and enumerations are read as an index into a
 * list of names. JsonRecord works as a cursor: open or open_tagged starts it, each field read
 * advances it through next whether or not the field is present, and finish then compares the count
 * with an array's length and reports the first missing required field. A record keeps a pointer to
 * the value it reads, so that value must outlive it.
 */
#include "common/json_read.h"

#include <cmath>
#include <limits>

#include "common/debug_text.h"
#include "common/json_number.h"

namespace cedar {
namespace {

std::string backquoted(std::string_view text) {
    std::string out(1, '`');
    out.append(text);
    out += '`';
    return out;
}

template <JsonInteger Int>
constexpr std::string_view integer_name() {
    constexpr bool is_signed = std::is_signed_v<Int>;
    // Chosen by width, so distinct types of the same size, such as long and long long on many
    // platforms, share one name.
    switch (sizeof(Int)) {
        case 1: return is_signed ? "i8" : "u8";
        case 2: return is_signed ? "i16" : "u16";
        case 4: return is_signed ? "i32" : "u32";
        default: return is_signed ? "i64" : "u64";
    }
}

std::string element_count(size_t n) {
    return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace

std::string json_found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer " + backquoted(std::to_string(value.get<uint64_t>()));
        case Json::value_t::number_integer: return "integer " + backquoted(std::to_string(value.get<int64_t>()));
        case Json::value_t::number_float: return "floating point " + backquoted(display_double(value.get<double>()));
        case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    // A discarded value breaks out of the switch and ends here.
    return "unit value";
}

Error invalid_type(const Json& found, std::string_view expected) {
    return Error("invalid type: " + json_found(found) + ", expected " + std::string(expected));
}

Error invalid_value(const Json& found, std::string_view expected) {
    return Error("invalid value: " + json_found(found) + ", expected " + std::string(expected));
}

Error invalid_length(size_t length, std::string_view expected) {
    return Error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error unknown_variant(std::string_view name, Names names) {
    std::string text = "unknown variant " + backquoted(name);
    if (names.empty()) return Error(text + ", there are no variants");
    text += ", expected ";
    // A single name takes neither this branch nor the next, so the loop writes it alone.
    if (names.size() == 2) return Error(text + backquoted(names[0]) + " or " + backquoted(names[1]));
    if (names.size() > 2) text += "one of ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + backquoted(names[i]);
    return Error(text);
}

Error missing_field(std::string_view key) { return Error("missing field " + backquoted(key)); }

Error duplicate_field(std::string_view key) { return Error("duplicate field " + backquoted(key)); }

Error missing_argument(std::string_view command, std::string_view key) {
    return Error("command " + std::string(command) + " missing required key " + std::string(key));
}

Error invalid_argument(std::string_view command, std::string_view key, const Error& error) {
    return Error("invalid args " + backquoted(key) + " for command " + backquoted(command) + ": " +
                 error.message());
}

Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<double> read_f64(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

Result<float> read_f32(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f32"));
    // An integer converts to the nearest float directly, not through a double.
    if (value.is_number_unsigned()) return static_cast<float>(value.get<uint64_t>());
    // is_number_integer also holds for unsigned numbers, so the unsigned test has to come first;
    // fetched as int64_t, 18446744073709551615 would turn into -1.
    if (value.is_number_integer()) return static_cast<float>(value.get<int64_t>());
    // Narrowing as IEEE rounding does it, spelled out because C++ leaves a double
    // beyond the float range undefined.
    double d = value.get<double>();
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    // The largest float is 2^128 - 2^104, so this is 2^128 - 2^103, which a double holds exactly.
    // It lies midway between the largest float and 2^128, and a tie rounds to even, here to
    // infinity; hence the >= below.
    constexpr double kRoundsToInfinity = kFloatMax + 0x1p103;  // half a float step above
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    if (std::fabs(d) >= kRoundsToInfinity) return d > 0 ? kInfinity : -kInfinity;
    // What is left above the largest float is nearer to it than to 2^128, so it rounds down to it.
    // Casting d itself would be out of range.
    if (std::fabs(d) > kFloatMax) return static_cast<float>(d > 0 ? kFloatMax : -kFloatMax);
    return static_cast<float>(d);
}

template <JsonInteger Int>
Result<Int> read_integer(const Json& value) {
    constexpr std::string_view name = integer_name<Int>();
    // True for both the signed and the unsigned form, false for doubles, so 12.0 stops here as a
    // type error while 300 for a u8 goes on to the range check.
    if (!value.is_number_integer()) return std::unexpected(invalid_type(value, name));
    bool fits;
    if (value.is_number_unsigned()) {
        // Compared as uint64_t, which holds the maximum of each Int the concept admits, so neither
        // side is cut off.
        fits = value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<Int>::max());
    } else {
        int64_t n = value.get<int64_t>();
        // The signed form can hold a non-negative number too, if the value was built in code, so
        // both signs are handled. For int8_t, -128 fits and -129 does not; for an unsigned Int a
        // negative number fails at is_signed_v.
        fits = n >= 0 ? static_cast<uint64_t>(n) <= static_cast<uint64_t>(std::numeric_limits<Int>::max())
                      : std::is_signed_v<Int> && n >= static_cast<int64_t>(std::numeric_limits<Int>::min());
    }
    if (!fits) return std::unexpected(invalid_value(value, name));
    return value.is_number_unsigned() ? static_cast<Int>(value.get<uint64_t>())
                                      : static_cast<Int>(value.get<int64_t>());
}

// The body of read_integer is in this source file, so callers elsewhere link against these
// instantiations; another integer type needs its own line here.
template Result<uint8_t> read_integer<uint8_t>(const Json&);
template Result<uint16_t> read_integer<uint16_t>(const Json&);
template Result<uint32_t> read_integer<uint32_t>(const Json&);
template Result<uint64_t> read_integer<uint64_t>(const Json&);
template Result<unsigned long long> read_integer<unsigned long long>(const Json&);
template Result<int8_t> read_integer<int8_t>(const Json&);
template Result<int16_t> read_integer<int16_t>(const Json&);
template Result<int32_t> read_integer<int32_t>(const Json&);
template Result<int64_t> read_integer<int64_t>(const Json&);
template Result<long long> read_integer<long long>(const Json&);

namespace {

// The name of a variant identifier: a text only.
Result<size_t> read_variant_name(const Json& value, Names names) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "variant identifier"));
    const std::string& name = value.get_ref<const std::string&>();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::unexpected(unknown_variant(name, names));
}

}  // namespace

// The index is the position in names, and read_enum casts it straight to the enumeration. The
// names must therefore stand in the order of enumerators numbered from 0.
Result<size_t> read_variant(const Json& value, Names names, bool empty_object_unit) {
    if (value.is_string()) return read_variant_name(value, names);
    if (!value.is_object()) return std::unexpected(invalid_type(value, "string or map"));
    if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
    auto member = value.begin();
    // The key is wrapped as a JSON string to share the lookup used for plain names. It is checked
    // before the member's value, so {"bad": 5} reports the unknown name, not the 5.
    size_t index = TRY(read_variant_name(Json(member.key()), names));
    const Json& unit = member.value();
    bool is_unit = unit.is_null() || (empty_object_unit && unit.is_object() && unit.empty());
    if (!is_unit) return std::unexpected(invalid_type(unit, "unit"));
    return index;
}

Result<JsonRecord> JsonRecord::open(const Json& value, std::string_view expecting) {
    if (!value.is_object() && !value.is_array()) return std::unexpected(invalid_type(value, expecting));
    return JsonRecord(value, expecting, 0, false);
}

Result<JsonRecord::Tagged> JsonRecord::open_tagged(const Json& value, std::string_view tag, Names variants,
                                                   std::string_view expecting) {
    const Json* name = nullptr;
    if (value.is_object()) {
        auto it = value.find(tag);
        if (it != value.end()) name = &*it;
    } else if (value.is_array()) {
        // An empty array leaves name null and so reports the missing tag, just as an object
        // without the key does.
        if (!value.empty()) name = &value[0];
    } else {
        return std::unexpected(invalid_type(value, expecting));
    }
    if (name == nullptr) return std::unexpected(missing_field(tag));
    size_t variant = TRY(read_variant_name(*name, variants));
    // In an array the tag takes element 0, so the fields start at 1. An object finds its fields by
    // key, and the offset plays no part.
    return Tagged{variant, JsonRecord(value, expecting, value.is_array() ? 1 : 0, true)};
}

// Counts the field even when it is absent, because the count is also the array position. With
// ["a", 5] opened as tagged, the first call gives element 1, the 5; the second looks for element 2
// and gives null. Skipping or reordering calls would shift later fields.
const Json* JsonRecord::next(std::string_view key) {
    size_t index = first_element_ + fields_++;
    if (value_->is_array()) return index < value_->size() ? &(*value_)[index] : nullptr;
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
}

void JsonRecord::note_missing(std::string_view key) {
    if (missing_) return;
    missing_ = std::string(key);
    // Only the first missing field is kept. next has already counted it, hence the minus one: the
    // index is zero-based and leaves out the tag.
    missing_index_ = fields_ - 1;
}

Result<void> JsonRecord::finish() const {
    if (value_->is_array()) {
        // Cannot wrap below zero: first_element_ is 1 only for an array in which open_tagged found
        // a tag, so that array has at least one element.
        size_t given = value_->size() - first_element_;
        if (given > fields_) {
            // With two declared fields, a tagged ["a",1,2,3] gives "invalid length 3, expected 2
            // elements in sequence", the tag not counted; an untagged [1,2,3] gives "invalid
            // length 3, expected fewer elements in array".
            if (tagged_) return std::unexpected(invalid_length(given, element_count(fields_)));
            return std::unexpected(invalid_length(value_->size(), "fewer elements in array"));
        }
        // A short array is worded by length, not by key: [1] for two required fields of "struct P"
        // gives "invalid length 1, expected struct P with 2 elements".
        if (missing_) {
            return std::unexpected(invalid_length(
                missing_index_, expecting_ + " with " + std::to_string(fields_) + " elements"));
        }
    }
    if (missing_) return std::unexpected(missing_field(*missing_));
    return {};
}

}  // namespace cedar
