/*
 * Pins down the typed readers that turn parsed Json into numbers, strings, enumerations, records
 * and command arguments, with the exact wording of their errors. A test text goes through json()
 * and then a reader, and helpers flatten the Result into one string for the tables. The sample
 * records follow one pattern: a struct starts from its defaults, JsonRecord opens the value, calls
 * in declared order fill the members, and finish checks the rest. TRY returns the first failure,
 * so an error from a nested reader reaches the test unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_read.h"

namespace cedar {
namespace {

Json json(std::string_view text) {
    auto value = parse_json(text);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Malformed test text is marked as a failure and the test goes on with a null Json.
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : Json();
}

// "read", or the error message of reading `text` with `read`.
template <class Reader>
std::string outcome(Reader read, std::string_view text) {
    auto result = read(json(text));
    return result ? "read" : result.error().message();
}

template <class T>
std::string read_error(std::string_view text) {
    return outcome(read_json<T>, text);
}

// `error` holds whatever string the test expects, which for accepted input is "read" or a
// variant's index.
struct TextCase {
    std::string json;
    std::string error;
};

TEST(JsonRead, FoundValuesAreQuotedAsTheyCame) {
    // Numbers are quoted from the parsed value and not from the source text: `1e2` has become the
    // double 100.0. Doubles are written without an exponent and keep a `.0` when whole, so they
    // can't be taken for integers, and `-0` counts as a double.
    const TextCase cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"12.0", "floating point `12.0`"},
        {"12.5", "floating point `12.5`"},
        {"1e2", "floating point `100.0`"},
        {"1e-7", "floating point `0.0000001`"},
        {"1e20", "floating point `100000000000000000000.0`"},
        {"-0", "floating point `-0.0`"},
        {R"("x")", R"(string "x")"},
        {R"("a\"b\\c\nd\u0001")", R"(string "a\"b\\c\nd\u{1}")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_found(json(c.json)), c.error) << c.json;
}

TEST(JsonRead, ScalarsTakeOnlyTheirOwnKind) {
    // Two kinds of refusal are kept apart: an integer outside the range is an invalid value,
    // anything but an integer is an invalid type. 12.0 is of the second kind although it is whole,
    // since the reader goes by the stored form.
    const TextCase u8_cases[] = {
        {"0", "read"},
        {"255", "read"},
        {"256", "invalid value: integer `256`, expected u8"},
        {"-1", "invalid value: integer `-1`, expected u8"},
        {"12.0", "invalid type: floating point `12.0`, expected u8"},
        {"12.5", "invalid type: floating point `12.5`, expected u8"},
        {"1e2", "invalid type: floating point `100.0`, expected u8"},
        {"null", "invalid type: null, expected u8"},
        {R"("90")", R"(invalid type: string "90", expected u8)"},
        {"true", "invalid type: boolean `true`, expected u8"},
        {"[]", "invalid type: sequence, expected u8"},
        {"{}", "invalid type: map, expected u8"},
    };
    for (const auto& c : u8_cases) EXPECT_EQ(read_error<uint8_t>(c.json), c.error) << c.json;

    EXPECT_EQ(read_error<uint32_t>("4294967295"), "read");
    // One past the largest u32; together with the line before it fixes the exact bound, as the
    // pairs below do for i32.
    EXPECT_EQ(read_error<uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_error<int32_t>("-2147483648"), "read");
    EXPECT_EQ(read_error<int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(read_error<int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32");
    EXPECT_EQ(read_error<uint64_t>("18446744073709551615"), "read");
    EXPECT_EQ(read_error<uint64_t>("-3"), "invalid value: integer `-3`, expected u64");
    EXPECT_EQ(read_error<uint64_t>("2.5"), "invalid type: floating point `2.5`, expected u64");
    // One more than the i64 maximum is held as an unsigned number, so it has to be compared before
    // any conversion, which would turn it negative.
    EXPECT_EQ(read_error<int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64");

    EXPECT_EQ(read_error<bool>("null"), "invalid type: null, expected a boolean");
    EXPECT_EQ(read_error<bool>("1"), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_error<bool>(R"("false")"), R"(invalid type: string "false", expected a boolean)");
    EXPECT_EQ(read_error<std::string>("5"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_error<std::string>("null"), "invalid type: null, expected a string");
    EXPECT_EQ(read_error<float>(R"("1")"), R"(invalid type: string "1", expected f32)");
    EXPECT_EQ(read_error<double>("null"), "invalid type: null, expected f64");
    EXPECT_EQ(read_error<std::vector<std::string>>(R"({"a":1})"), "invalid type: map, expected a sequence");
    // The error of an element is passed on as it is, without its position in the list.
    EXPECT_EQ(read_error<std::vector<std::string>>(R"(["a",1])"), "invalid type: integer `1`, expected a string");
}

TEST(JsonRead, RealsTakeAnyNumber) {
    EXPECT_EQ(*read_json<float>(json("16")), 16.0f);
    EXPECT_EQ(*read_json<float>(json("-5")), -5.0f);
    EXPECT_EQ(*read_json<float>(json("0.1")), 0.1f);
    // 16777217 is 2^24 + 1, which a float cannot hold; it lies halfway between two floats and goes
    // to the even one, 16777216.
    EXPECT_EQ(*read_json<float>(json("16777217")), 16777216.0f);
    // Beyond the float range the result is infinity and not an error, unlike the integer readers;
    // the value two lines below is the largest that stays finite.
    EXPECT_EQ(*read_json<float>(json("1e39")), INFINITY);
    EXPECT_EQ(*read_json<float>(json("-1e39")), -INFINITY);
    EXPECT_EQ(*read_json<float>(json("3.4028235e38")), 3.4028235e38f);
    EXPECT_EQ(*read_json<double>(json("18446744073709551615")), 18446744073709551615.0);
}

TEST(JsonRead, OptionalsTakeNullAsNone) {
    EXPECT_EQ(*read_json<std::optional<uint64_t>>(json("null")), std::nullopt);
    EXPECT_EQ(*read_json<std::optional<uint64_t>>(json("16")), 16u);
    // Only null means none. A present value must pass the inner reader, whose message doesn't
    // mention that the field is optional.
    EXPECT_EQ(read_error<std::optional<uint64_t>>("-3"), "invalid value: integer `-3`, expected u64");
    EXPECT_EQ(read_error<std::optional<std::string>>("5"), "invalid type: integer `5`, expected a string");
}

constexpr std::string_view kAnchors[] = {"center", "top", "bottom", "left", "right",
                                         "topLeft", "topRight", "bottomLeft", "bottomRight"};
constexpr std::string_view kModels[] = {"fast", "quality"};
// The order must follow kAnchors, because read_enum gets from name to enumerator by position:
// "topLeft" has index 5, the value of top_left.
enum class Anchor : uint8_t { center, top, bottom, left, right, top_left };

// Gives the index of the variant as text on success, so "5" in the table stands for "topLeft".
std::string variant_error(std::string_view text, Names names, bool empty_object_unit = false) {
    auto result = read_variant(json(text), names, empty_object_unit);
    return result ? std::to_string(*result) : result.error().message();
}

TEST(JsonRead, EnumerationsTakeANameOrAOneKeyObject) {
    // In the object form the key names the variant and its value must be null. The number of keys
    // is checked first, so neither `{}` nor a second key gets as far as a name lookup.
    const TextCase cases[] = {
        {R"("topLeft")", "5"},
        {R"({"topLeft":null})", "5"},
        {R"({"topLeft":{}})", "invalid type: map, expected unit"},
        {R"({"topLeft":[]})", "invalid type: sequence, expected unit"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"top":null,"left":null})", "invalid value: map, expected map with a single key"},
        {R"("TopLeft")",
         "unknown variant `TopLeft`, expected one of `center`, `top`, `bottom`, `left`, `right`, "
         "`topLeft`, `topRight`, `bottomLeft`, `bottomRight`"},
        {R"({"TopLeft":null})",
         "unknown variant `TopLeft`, expected one of `center`, `top`, `bottom`, `left`, `right`, "
         "`topLeft`, `topRight`, `bottomLeft`, `bottomRight`"},
        {"5", "invalid type: integer `5`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"[\"top\"]", "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(variant_error(c.json, kAnchors), c.error) << c.json;
    // With the flag set, an empty object passes for null; one with members is still refused, as
    // the next line shows.
    EXPECT_EQ(variant_error(R"({"topLeft":{}})", kAnchors, true), "5");
    EXPECT_EQ(variant_error(R"({"topLeft":{"a":1}})", kAnchors, true), "invalid type: map, expected unit");
    // Two names are joined by `or`; the longer list above is introduced by `one of`, and a single
    // name stands alone.
    EXPECT_EQ(variant_error(R"("best")", kModels), "unknown variant `best`, expected `fast` or `quality`");
    EXPECT_EQ(*read_enum<Anchor>(json(R"("topLeft")"), kAnchors), Anchor::top_left);
}

TEST(JsonRead, UnknownVariantListsTheNames) {
    constexpr std::string_view one[] = {"only"};
    EXPECT_EQ(unknown_variant("x", one).message(), "unknown variant `x`, expected `only`");
    EXPECT_EQ(unknown_variant("x", {}).message(), "unknown variant `x`, there are no variants");
}

// A record shaped like the tools' output options.
struct Vector {
    // These initial values are the defaults: a field that is absent from the input leaves its
    // member untouched.
    uint8_t mode = 1;
    bool smooth = true;
    std::optional<uint64_t> max_colors;
};

struct Output {
    Anchor format = Anchor::center;
    uint8_t quality = 90;
    std::string suffix = "-edited";
    std::optional<std::string> dest;
    // With a default that is not empty, absent and null mean different things: absent keeps
    // "#ffffff", null clears the member.
    std::optional<std::string> flatten = std::string("#ffffff");
    Vector vector;
};

// The order of the field calls is part of the format, since an array is read by position: `[0,
// false, 16]` sets mode, smooth and max_colors in turn. Swapping two calls would leave objects
// working but change what arrays mean.
Result<Vector> read_vector(const Json& value) {
    Vector v;
    JsonRecord record = TRY(JsonRecord::open(value, "struct VectorOpts"));
    TRY(record.field("mode", v.mode));
    TRY(record.field("smooth", v.smooth));
    TRY(record.field("maxColors", v.max_colors));
    // An array with more elements than there were field calls is refused here, so this has to come
    // after the last of them. Unknown members of an object are let through.
    TRY(record.finish());
    return v;
}

Result<std::string> read_colour(const Json& value) {
    std::string text = TRY(read_string(value));
    // The length counts the `#` and six digits, so `#fff` with 4 bytes is refused. read_string
    // runs first, which is why 255 gives a type error and not this message.
    if (text.size() != 7) return fail("bad colour " + text + " (use #rrggbb)");
    return text;
}

Result<Output> read_output(const Json& value) {
    Output out;
    JsonRecord record = TRY(JsonRecord::open(value, "struct OutputSpec"));
    TRY(record.variant("format", out.format, kAnchors));
    TRY(record.field("quality", out.quality));
    TRY(record.field("suffix", out.suffix));
    TRY(record.field("dest", out.dest));
    // Null is dealt with before read_colour is called, which would refuse it as not being a
    // string.
    TRY(record.field("flatten", out.flatten, read_colour));
    // The member is not optional, so null reaches read_vector and fails there, under the name of
    // the inner record.
    TRY(record.field("vector", out.vector, read_vector));
    TRY(record.finish());
    return out;
}

TEST(JsonRead, RecordsReadObjectsAndArraysInDeclaredOrder) {
    auto defaults = read_output(json("{}"));
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->quality, 90);
    EXPECT_EQ(defaults->suffix, "-edited");
    EXPECT_EQ(defaults->dest, std::nullopt);
    EXPECT_EQ(defaults->flatten, "#ffffff");
    EXPECT_TRUE(defaults->vector.smooth);
    EXPECT_EQ(defaults->vector.max_colors, std::nullopt);

    // An array may stop early; the fields it does not reach keep their defaults, so `[]` reads
    // like `{}`.
    auto empty_array = read_output(json("[]"));
    ASSERT_TRUE(empty_array.has_value());
    EXPECT_EQ(empty_array->quality, 90);

    // Six elements for the six fields in declared order, with the last array filling the nested
    // record in the same way. The two nulls are for dest and flatten.
    auto positional = read_output(json(R"(["top", 80, "", null, null, [0, false, 16]])"));
    ASSERT_TRUE(positional.has_value());
    EXPECT_EQ(positional->format, Anchor::top);
    EXPECT_EQ(positional->quality, 80);
    EXPECT_EQ(positional->suffix, "");
    EXPECT_EQ(positional->flatten, std::nullopt);
    EXPECT_EQ(positional->vector.mode, 0);
    EXPECT_FALSE(positional->vector.smooth);
    EXPECT_EQ(positional->vector.max_colors, 16u);

    // Unknown members are skipped whatever they hold, in the nested record too. An empty dest and
    // a maxColors of 0 are real values, not none.
    auto named = read_output(json(R"({"quality":255,"dest":"","flatten":"#000000","unknown":[{"x":null}],
                                     "vector":{"maxColors":0,"other":"ignored"}})"));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->quality, 255);
    EXPECT_EQ(named->dest, "");
    EXPECT_EQ(named->flatten, "#000000");
    EXPECT_EQ(named->vector.max_colors, 0u);
}

TEST(JsonRead, RecordErrorsNameWhatWasFoundAndExpected) {
    // Defaults apply to absent fields only: null for a field that is not optional is an error. The
    // last two cases have one element too many, 4 for three fields and 7 for six.
    const TextCase cases[] = {
        {"null", "invalid type: null, expected struct OutputSpec"},
        {R"("png")", R"(invalid type: string "png", expected struct OutputSpec)"},
        {R"({"quality":256})", "invalid value: integer `256`, expected u8"},
        {R"({"quality":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"quality":90.0})", "invalid type: floating point `90.0`, expected u8"},
        {R"({"quality":"90"})", R"(invalid type: string "90", expected u8)"},
        {R"({"quality":null})", "invalid type: null, expected u8"},
        {R"({"suffix":null})", "invalid type: null, expected a string"},
        {R"({"dest":5})", "invalid type: integer `5`, expected a string"},
        {R"({"flatten":"#fff"})", "bad colour #fff (use #rrggbb)"},
        {R"({"flatten":255})", "invalid type: integer `255`, expected a string"},
        {R"({"format":"PNG"})", "unknown variant `PNG`, expected one of `center`, `top`, `bottom`, `left`, "
                                "`right`, `topLeft`, `topRight`, `bottomLeft`, `bottomRight`"},
        {R"({"format":{"top":{}}})", "invalid type: map, expected unit"},
        {R"({"vector":null})", "invalid type: null, expected struct VectorOpts"},
        {R"({"vector":{"smooth":null}})", "invalid type: null, expected a boolean"},
        {R"({"vector":{"maxColors":-3}})", "invalid value: integer `-3`, expected u64"},
        {R"({"vector":[0,true,null,1]})", "invalid length 4, expected fewer elements in array"},
        {R"(["top",1,"",null,null,[],7])", "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(read_output, c.json), c.error) << c.json;
}

// A tagged enumeration shaped like the tools' operations.
constexpr std::string_view kKinds[] = {"straighten", "trim", "crop"};

// One struct serves for all the kinds: `kind` is an index into kKinds, and members that belong to
// another kind keep their defaults.
struct Op {
    size_t kind = 0;
    uint8_t tolerance = 12;
    float ratio_w = 1.0f, ratio_h = 1.0f;
    Anchor anchor = Anchor::center;
};

Result<Op> read_op(const Json& value) {
    // The tag is read before any other field and comes back as its index, with the record ready
    // for the remaining fields.
    auto [kind, record] = TRY(JsonRecord::open_tagged(value, "kind", kKinds, "internally tagged enum Op"));
    Op op;
    op.kind = kind;
    // 1 and 2 are the positions of "trim" and "crop" in kKinds, so reordering that list means
    // changing these tests as well.
    if (kind == 1) TRY(record.field("tolerance", op.tolerance));
    if (kind == 2) {
        TRY(record.field("ratioW", op.ratio_w));
        TRY(record.field("ratioH", op.ratio_h));
        TRY(record.variant("anchor", op.anchor, kAnchors));
    }
    // Needed for "straighten" too, which reads no fields: this is what refuses `["straighten",0]`.
    // The tag is left out of the count, hence length 1 with 0 expected.
    TRY(record.finish());
    return op;
}

TEST(JsonRead, TaggedRecordsReadTheTagFirst) {
    // A member that the chosen kind doesn't read is not checked, so `degrees` may be a string. A
    // wrong tag is reported ahead of a bad field: `Trim` is named and its tolerance is not.
    const TextCase cases[] = {
        {R"({"kind":"trim"})", "read"},
        {R"({"kind":"straighten","degrees":"x","more":[1]})", "read"},
        {R"(["straighten"])", "read"},
        {R"(["crop",4,3,{"left":{}}])", "read"},
        {R"({"type":"trim"})", "missing field `kind`"},
        {"[]", "missing field `kind`"},
        {R"({"kind":9})", "invalid type: integer `9`, expected variant identifier"},
        {R"({"kind":"Trim","tolerance":"x"})",
         "unknown variant `Trim`, expected one of `straighten`, `trim`, `crop`"},
        {R"({"kind":"trim","tolerance":null})", "invalid type: null, expected u8"},
        {R"({"kind":"trim","tolerance":12.0})", "invalid type: floating point `12.0`, expected u8"},
        {R"({"kind":"trim","tolerance":256})", "invalid value: integer `256`, expected u8"},
        {R"(["straighten",0])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["trim",1,2])", "invalid length 2, expected 1 element in sequence"},
        {R"(["crop",4,3,"top",1])", "invalid length 4, expected 3 elements in sequence"},
        {"5", "invalid type: integer `5`, expected internally tagged enum Op"},
        {"null", "invalid type: null, expected internally tagged enum Op"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(read_op, c.json), c.error) << c.json;

    auto crop = read_op(json(R"({"kind":"crop","ratioW":16,"ratioH":9})"));
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(crop->ratio_w, 16.0f);
    EXPECT_EQ(crop->ratio_h, 9.0f);
    EXPECT_EQ(crop->anchor, Anchor::center);
    // The first item is good, but one bad item fails the whole list.
    auto list = read_list(json(R"([{"kind":"trim"},{"kind":"trim","tolerance":-1}])"), read_op);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message(), "invalid value: integer `-1`, expected u8");
}

struct Event {
    std::string e;
    std::optional<double> d;
    std::optional<uint64_t> t;
};

Result<Event> read_event(const Json& value) {
    Event event;
    JsonRecord record = TRY(JsonRecord::open(value, "struct Event"));
    // An absent field is not reported at this call, or `{"t":1.0}` would complain about `e` and
    // not about the type of `t`. A present one is read at once, so null is a type error here.
    TRY(record.required("e", event.e));
    TRY(record.field("d", event.d));
    TRY(record.field("t", event.t));
    // The missing field comes out once all fields are declared, which is how the message for `[]`
    // can give the full count of 3 elements.
    TRY(record.finish());
    return event;
}

TEST(JsonRead, RequiredFieldsAreReportedAfterThePresentOnes) {
    auto error = [](std::string_view text) { return outcome(read_event, text); };
    EXPECT_EQ(error(R"({"e":"x"})"), "read");
    EXPECT_EQ(error(R"({"t":1})"), "missing field `e`");
    EXPECT_EQ(error(R"({"t":1.0})"), "invalid type: floating point `1.0`, expected u64");
    EXPECT_EQ(error(R"({"e":null})"), "invalid type: null, expected a string");
    EXPECT_EQ(error("[]"), "invalid length 0, expected struct Event with 3 elements");
    EXPECT_EQ(error(R"(["x",null,5])"), "read");
}

TEST(JsonRead, CommandArgumentsAreWordedByTheBridge) {
    Json args = json(R"({"path":"/a.png","maxSize":null,"ops":5,"n":1024.5})");
    EXPECT_EQ(*read_argument<std::string>(args, "open_image", "path"), "/a.png");
    EXPECT_EQ(read_argument<std::string>(args, "save_image", "dest").error().message(),
              "command save_image missing required key dest");
    // Arguments that are not an object are treated like an object without the key.
    EXPECT_EQ(read_argument<std::string>(json("[]"), "save_image", "dest").error().message(),
              "command save_image missing required key dest");
    // For an optional argument null and an absent key give the same result, none.
    EXPECT_EQ(*read_argument<std::optional<uint32_t>>(args, "run_edit", "maxSize"), std::nullopt);
    EXPECT_EQ(*read_argument<std::optional<uint32_t>>(args, "run_edit", "absent"), std::nullopt);
    // A value that is present but wrong gets the argument and command put before the reader's own
    // message; a missing key has a wording of its own.
    EXPECT_EQ(read_argument<std::optional<uint32_t>>(args, "run_edit", "n").error().message(),
              "invalid args `n` for command `run_edit`: invalid type: floating point `1024.5`, expected u32");
    // Op is read by read_op, so the reader is passed in; the lambda ties it to read_list. The
    // integer 5 is refused by read_list before any item is read.
    auto ops = read_argument<std::vector<Op>>(args, "run_tools", "ops",
                                              [](const Json& v) { return read_list(v, read_op); });
    EXPECT_EQ(ops.error().message(),
              "invalid args `ops` for command `run_tools`: invalid type: integer `5`, expected a sequence");
}

}  // namespace
}  // namespace cedar
