#pragma once
// Typed reading of parsed JSON, worded the way the page and the files expect
// ("missing field `kind`", "invalid type: null, expected a boolean", ...). Every reader
// returns Result<T>; the error's message is the whole text to show.
//
// Rules: integer fields take JSON integers within the type's range only (12.0 and 1e2
// are type errors, -1 for an unsigned field a value error); f32/f64 fields take any
// number; null is a type error except for std::optional fields, where it means none;
// an absent key leaves the field at the default it already holds; keys a record does not
// define are skipped unseen. Records read from an object or from an array holding the
// fields in declared order (missing trailing fields keep their defaults, extra elements
// are an error). Enumerations read from their name or from a one-key object {"name": null}.
//
// Usage (a record, an optional field, an enumeration, a nested reader):
//
//   enum class Anchor : uint8_t { center, top, bottom };
//   constexpr std::string_view kAnchorNames[] = {"center", "top", "bottom"};
//   struct Crop { float ratio_w = 1.0f; std::optional<Color> background; Anchor anchor{}; };
//
//   Result<Crop> read_crop(const Json& value) {
//       Crop crop;
//       JsonRecord record = TRY(JsonRecord::open(value, "struct Crop"));
//       TRY(record.field("ratioW", crop.ratio_w));                  // built-in reader
//       TRY(record.field("background", crop.background, parse_color));  // null = none
//       TRY(record.variant("anchor", crop.anchor, kAnchorNames));
//       TRY(record.finish());                                       // array too long?
//       return crop;
//   }
//
// Fields must be visited in declared order, each once (the array form counts them).
// For a required field use `required` ("missing field `{key}`"). For an enumeration
// tagged by a key, as `Op` is by `kind`, open with `JsonRecord::open_tagged`, which
// reads the tag first and gives the variant's index; its records then also take
// {"name": {}} for an enumeration value, and count array lengths without the tag.
//
// Page command arguments: `read_argument` words errors as the command bridge does.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

using Names = std::span<const std::string_view>;

// ---- The texts. Every reader words its errors through these, so the page sees the
// same words everywhere.

// What a value is, as errors quote it: "null", "boolean `true`", "integer `5`",
// "floating point `12.5`", "string \"x\"", "sequence", "map".
std::string json_found(const Json& value);
// "invalid type: {found}, expected {expected}"
Error invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
Error invalid_value(const Json& found, std::string_view expected);
// "invalid length {length}, expected {expected}"
Error invalid_length(size_t length, std::string_view expected);
// "unknown variant `{name}`, expected one of `a`, `b`, `c`" ("expected `a` or `b`" for
// two names, "expected `a`" for one).
Error unknown_variant(std::string_view name, Names names);
// "missing field `{key}`"
Error missing_field(std::string_view key);
// "duplicate field `{key}`"
Error duplicate_field(std::string_view key);
// "command {command} missing required key {key}"
Error missing_argument(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {error}"
Error invalid_argument(std::string_view command, std::string_view key, const Error& error);

// ---- Scalars.

Result<bool> read_bool(const Json& value);                // expected "a boolean"
Result<std::string> read_string(const Json& value);       // expected "a string"
Result<float> read_f32(const Json& value);                // any number, narrowed
Result<double> read_f64(const Json& value);               // any number

template <class T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool> && sizeof(T) <= 8;

// u8 ... u64, i8 ... i64; expected "u8", "i32", ...
template <JsonInteger Int>
Result<Int> read_integer(const Json& value);

// Reads a unit enumeration value: its name, or a one-key object whose value is null
// (or also {} when `empty_object_unit` is set). Gives the name's index.
Result<size_t> read_variant(const Json& value, Names names, bool empty_object_unit = false);

template <class Enum>
    requires std::is_enum_v<Enum>
Result<Enum> read_enum(const Json& value, Names names, bool empty_object_unit = false) {
    size_t index = TRY(read_variant(value, names, empty_object_unit));
    return static_cast<Enum>(index);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// A list: every element read by `read`; not an array: "expected a sequence".
template <class Reader>
auto read_list(const Json& value, Reader&& read)
    -> Result<std::vector<typename std::invoke_result_t<Reader&, const Json&>::value_type>> {
    using T = typename std::invoke_result_t<Reader&, const Json&>::value_type;
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& element : value) items.push_back(TRY(read(element)));
    return items;
}

// The built-in reader of T: bool, std::string, integers, float, double,
// std::optional<U> (null = none) and std::vector<U> of those.
template <class T>
Result<T> read_json(const Json& value) {
    if constexpr (std::same_as<T, bool>) {
        return read_bool(value);
    } else if constexpr (std::same_as<T, std::string>) {
        return read_string(value);
    } else if constexpr (std::same_as<T, float>) {
        return read_f32(value);
    } else if constexpr (std::same_as<T, double>) {
        return read_f64(value);
    } else if constexpr (JsonInteger<T>) {
        return read_integer<T>(value);
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null()) return T{};
        return T{TRY(read_json<typename T::value_type>(value))};
    } else if constexpr (is_vector<T>::value) {
        return read_list(value, read_json<typename T::value_type>);
    } else {
        static_assert(sizeof(T) == 0, "no built-in JSON reader for this type; pass one");
    }
}

// ---- Records.

class JsonRecord {
public:
    // An object or an array; anything else: "invalid type: {found}, expected {expecting}"
    // (e.g. "struct OutputSpec").
    static Result<JsonRecord> open(const Json& value, std::string_view expecting);

    struct Tagged;
    // An enumeration of records tagged by the key `tag` (the first element in the array
    // form). Errors: not an object or array: expected `expecting` (e.g. "internally
    // tagged enum Op"); no tag: "missing field `kind`"; tag not a string: expected
    // "variant identifier"; an unknown name: the unknown-variant error.
    static Result<Tagged> open_tagged(const Json& value, std::string_view tag, Names variants,
                                      std::string_view expecting);

    // The next declared field: absent leaves `out` as it is.
    template <class T>
    Result<void> field(std::string_view key, T& out) {
        return field(key, out, read_json<T>);
    }

    // With a reader giving Result<T>; for std::optional<U> `out` the reader may give
    // Result<U>, and null then means none.
    template <class T, class Reader>
    Result<void> field(std::string_view key, T& out, Reader&& read) {
        const Json* value = next(key);
        if (value == nullptr) return {};
        using Got = typename std::invoke_result_t<Reader&, const Json&>::value_type;
        if constexpr (is_optional<T>::value && !std::same_as<Got, T>) {
            if (value->is_null()) {
                out = std::nullopt;
                return {};
            }
        }
        out = TRY(read(*value));
        return {};
    }

    // A field without a default: absent is "missing field `{key}`" (reported by
    // `finish`, after the fields that are present were read).
    template <class T, class Reader = decltype(read_json<T>)*>
    Result<void> required(std::string_view key, T& out, Reader read = read_json<T>) {
        const Json* value = next(key);
        if (value == nullptr) {
            note_missing(key);
            return {};
        }
        out = TRY(read(*value));
        return {};
    }

    // A unit enumeration field.
    template <class Enum>
    Result<void> variant(std::string_view key, Enum& out, Names names) {
        const Json* value = next(key);
        if (value == nullptr) return {};
        out = TRY(read_enum<Enum>(*value, names, tagged_));
        return {};
    }

    // Ends the reading: an array longer than the declared fields, or a missing required
    // field, is an error here.
    Result<void> finish() const;

private:
    JsonRecord(const Json& value, std::string_view expecting, size_t first_element, bool tagged)
        : value_(&value), expecting_(expecting), first_element_(first_element), tagged_(tagged) {}

    // The value of the next declared field, or null when absent.
    const Json* next(std::string_view key);
    void note_missing(std::string_view key);

    const Json* value_;
    std::string expecting_;
    size_t first_element_;  // array form: where the fields start (1 after a tag)
    bool tagged_;
    size_t fields_ = 0;
    std::optional<std::string> missing_;
    size_t missing_index_ = 0;
};

struct JsonRecord::Tagged {
    size_t variant;      // index into the names
    JsonRecord fields;   // the variant's fields, read like any record
};

// ---- Page command arguments, fetched by key from the call's argument object.

// A required argument: absent (or arguments that are not an object) is
// "command {command} missing required key {key}"; for std::optional<U> absent and null
// give none. A value that does not read is "invalid args `{key}` for command
// `{command}`: {error}".
template <class T, class Reader = decltype(read_json<T>)*>
Result<T> read_argument(const Json& args, std::string_view command, std::string_view key,
                        Reader read = read_json<T>) {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
        if constexpr (is_optional<T>::value) return T{};
        return std::unexpected(missing_argument(command, key));
    }
    Result<T> result = read(*it);
    if (!result) return std::unexpected(invalid_argument(command, key, result.error()));
    return result;
}

}  // namespace cedar
