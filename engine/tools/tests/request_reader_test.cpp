/*
 * Checks how JSON requests become operations, output settings and vector options, and how bad ones
 * are refused. A text goes through parse_json and then parse_op, parse_ops, parse_output_spec or
 * parse_vector_opts; the tests compare either the fields read or the exact error text. They hold
 * three distinctions that are easy to lose: an absent key against null, a wrong type against a
 * value out of range, and the object form against the array form. Settings that fit their type are
 * passed on as they are, whether or not they make sense.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/tools/request_reader.h"
#include "engine/tools/tests/pixels.h"

namespace cedar {
namespace {

// The text must be valid JSON, since the value is taken without looking for an error.
Json json(std::string_view text) { return parse_json(text).value(); }

// Reads an operation that should be valid. ASSERT cannot be used in a function that returns a
// value, so a failure is recorded and a default Op handed back; a later std::get for another kind
// then throws and ends the test.
Op op(std::string_view text) {
    Result<Op> result = parse_op(json(text));
    EXPECT_TRUE(result.has_value()) << text << ": " << (result ? "" : result.error().to_string());
    return result.value_or(Op{});
}

// An unexpected success gives "(read)", which matches no expected error, so the comparison fails
// and shows what happened.
std::string op_error(std::string_view text) {
    Result<Op> result = parse_op(json(text));
    return result ? "(read)" : result.error().to_string();
}

// The tail of the unknown-kind error, in the order the message lists the names. A new or moved
// kind changes this text.
constexpr const char* kKindList =
    "expected one of `straighten`, `trim`, `crop`, `resize`, `upscale`, `shadow`, `background`, `watermark`, "
    "`adjust`, `rotate`";

// An absent colour does not mean the same everywhere: flatten and paddingColor become white, while
// the background of a resize stays unset.
TEST(ParseOp, FillsDefaultsForAbsentKeys) {
    EXPECT_EQ(std::get<Trim>(op(R"({"kind":"trim"})")).tolerance, 12);
    const Crop crop = std::get<Crop>(op(R"({"kind":"crop","ratioW":16,"ratioH":9})"));
    EXPECT_EQ(crop.ratioW, 16.0f);
    EXPECT_EQ(crop.ratioH, 9.0f);
    EXPECT_EQ(crop.anchor, Anchor::center);
    const Background background = std::get<Background>(op(R"({"kind":"background"})"));
    EXPECT_EQ(background.flatten, kWhite);
    EXPECT_EQ(background.paddingColor, kWhite);
    EXPECT_EQ(background.padding, 0u);
    EXPECT_EQ(background.border, 0u);
    EXPECT_EQ(background.borderColor, kBlack);
    const Resize resize = std::get<Resize>(op(R"({"kind":"resize"})"));
    EXPECT_EQ(resize.mode, ResizeMode::fit);
    EXPECT_EQ(resize.longEdge, 1600u);
    EXPECT_EQ(resize.percent, 50.0f);
    EXPECT_FALSE(resize.background.has_value());
    const Watermark watermark = std::get<Watermark>(op(R"({"kind":"watermark"})"));
    EXPECT_EQ(watermark.position, Anchor::bottomRight);
    EXPECT_EQ(watermark.color, kWhite);
    EXPECT_FALSE(watermark.image.has_value());
}

// Null switches off a colour that would be white if its key were absent. Empty and blank strings
// are still values: they are kept untrimmed and do not turn into none.
TEST(ParseOp, NullGivesNoneOnlyForOptionalFields) {
    const Background background =
        std::get<Background>(op(R"({"kind":"background","flatten":null,"paddingColor":null})"));
    EXPECT_FALSE(background.flatten.has_value());
    EXPECT_FALSE(background.paddingColor.has_value());
    EXPECT_FALSE(std::get<Resize>(op(R"({"kind":"resize","background":null})")).background.has_value());
    const Watermark watermark = std::get<Watermark>(op(R"({"kind":"watermark","image":"","text":"  "})"));
    EXPECT_EQ(watermark.image, "");
    EXPECT_EQ(watermark.text, "  ");
}

// Only the field's type sets a limit here, so brightness 500 and opacity 3 pass. 1e300 is beyond
// the float range and arrives as infinity instead of an error, so code that uses these numbers has
// to cope with both.
TEST(ParseOp, PassesOutOfRangeSettingsThroughUnchanged) {
    EXPECT_EQ(std::get<Adjust>(op(R"({"kind":"adjust","brightness":500})")).brightness, 500);
    EXPECT_EQ(std::get<Shadow>(op(R"({"kind":"shadow","opacity":3,"offsetX":-5})")).opacity, 3.0f);
    EXPECT_EQ(std::get<Shadow>(op(R"({"kind":"shadow","offsetX":-5})")).offsetX, -5);
    EXPECT_EQ(std::get<Crop>(op(R"({"kind":"crop","ratioW":0})")).ratioW, 0.0f);
    EXPECT_EQ(std::get<Shadow>(op(R"({"kind":"shadow","opacity":1e300})")).opacity, INFINITY);
}

TEST(ParseOp, AcceptsEnumerationsAsNamesOrOneKeyObjects) {
    for (const char* anchor : {R"("topLeft")", R"({"topLeft":null})", R"({"topLeft":{}})"}) {
        // The closing brace added at the end belongs to the outer object, not to the anchor.
        EXPECT_EQ(std::get<Crop>(op(std::string(R"({"kind":"crop","anchor":)") + anchor + "}")).anchor,
                  Anchor::topLeft)
            << anchor;
    }
}

// Straighten has no settings, so other keys are not even checked for type. The array form is
// stricter: an element after the name is refused, as RefusesOtherShapes shows.
TEST(ParseOp, StraightenIgnoresEveryOtherEntry) {
    EXPECT_TRUE(std::holds_alternative<Straighten>(op(R"({"kind":"straighten","degrees":"x","more":[1,2]})")));
    EXPECT_TRUE(std::holds_alternative<Straighten>(op(R"(["straighten"])")));
}

// After the kind, elements fill the fields by position, and fields beyond the end of the array
// keep their defaults. So ["rotate",90,true] sets flipH and leaves flipV false, and a null in
// first place clears flatten while paddingColor stays white. Reordering the fields would change
// what such arrays mean.
TEST(ParseOp, ReadsTheArrayForm) {
    const Crop crop = std::get<Crop>(op(R"(["crop",4,3])"));
    EXPECT_EQ(crop.ratioW, 4.0f);
    EXPECT_EQ(crop.ratioH, 3.0f);
    EXPECT_EQ(crop.anchor, Anchor::center);
    const Background background = std::get<Background>(op(R"(["background",null])"));
    EXPECT_FALSE(background.flatten.has_value());
    EXPECT_EQ(background.paddingColor, kWhite);
    const Rotate rotate = std::get<Rotate>(op(R"(["rotate",90,true])"));
    EXPECT_EQ(rotate.degrees, 90u);
    EXPECT_TRUE(rotate.flipH);
    EXPECT_FALSE(rotate.flipV);
}

// The error is a std::string because some rows join a literal to kKindList.
struct ErrorCase {
    const char* json;
    std::string error;
};

// "Invalid type" is for the wrong sort of JSON value, "invalid value" for a whole number the field
// cannot hold: 12.0 is the wrong type for a u8 though it equals 12, while 256 and -1 are out of
// range. 2147483648 is one more than the largest i32. Names are case-sensitive, and an unknown
// kind is reported before the bad degrees beside it. Two choices are worded "expected a or b",
// longer lists "expected one of".
TEST(ParseOp, RefusesWithThePageWording) {
    const ErrorCase cases[] = {
        {R"({"kind":"trim","tolerance":null})", "invalid type: null, expected u8"},
        {R"({"kind":"trim","tolerance":12.0})", "invalid type: floating point `12.0`, expected u8"},
        {R"({"kind":"trim","tolerance":256})", "invalid value: integer `256`, expected u8"},
        {R"({"kind":"trim","tolerance":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"rotate","degrees":-90})", "invalid value: integer `-90`, expected u32"},
        {R"({"kind":"shadow","offsetX":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"kind":"resize","allowEnlarge":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"kind":"shadow","color":255})", "invalid type: integer `255`, expected a string"},
        {R"({"kind":"shadow","color":null})", "invalid type: null, expected a string"},
        {R"({"kind":"shadow","color":"#fff"})", "bad colour #fff (use #rrggbb)"},
        {R"({"kind":"background","borderColor":"#12345g"})", "bad colour #12345g"},
        {R"({"kind":"Rotate"})", std::string("unknown variant `Rotate`, ") + kKindList},
        {R"({"kind":"Rotate","degrees":"x"})", std::string("unknown variant `Rotate`, ") + kKindList},
        {R"({"type":"rotate"})", "missing field `kind`"},
        {R"([])", "missing field `kind`"},
        {R"({"kind":"crop","anchor":"TopLeft"})",
         "unknown variant `TopLeft`, expected one of `center`, `top`, `bottom`, `left`, `right`, `topLeft`, "
         "`topRight`, `bottomLeft`, `bottomRight`"},
        {R"({"kind":"upscale","model":"best"})", "unknown variant `best`, expected `fast` or `quality`"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(op_error(c.json), c.error) << c.json;
}

// Only the start of these messages is held, so the wording after it may change.
TEST(ParseOp, RefusesOtherShapes) {
    for (const char* text : {R"(5)", R"("crop")", R"(null)", R"(true)"}) {
        const std::string error = op_error(text);
        EXPECT_TRUE(error.starts_with("invalid type: ")) << text << ": " << error;
    }
    EXPECT_TRUE(op_error(R"({"kind":9})").starts_with("invalid type: integer `9`")) << op_error(R"({"kind":9})");
    // The length leaves out the kind: after "crop" come four elements for three fields.
    EXPECT_TRUE(op_error(R"(["crop",4,3,"top",1])").starts_with("invalid length 4")) << op_error(R"(["crop",4,3,"top",1])");
    EXPECT_TRUE(op_error(R"(["straighten",0])").starts_with("invalid length 1")) << op_error(R"(["straighten",0])");
    // An object standing for a name must have exactly one key, so none and two are both refused.
    EXPECT_TRUE(op_error(R"({"kind":"crop","anchor":{}})").starts_with("invalid value: ")) << op_error(R"({"kind":"crop","anchor":{}})");
    EXPECT_TRUE(op_error(R"({"kind":"crop","anchor":{"top":null,"left":null}})").starts_with("invalid value: "));
    EXPECT_TRUE(op_error(R"({"kind":"crop","anchor":5})").starts_with("invalid type: integer `5`"));
}

// The list gives all its operations or an error, never the good part alone. The message is the bad
// element's own and does not say which element it was. A single operation outside an array is
// refused too.
TEST(ParseOps, OneBadElementFailsTheList) {
    EXPECT_TRUE(parse_ops(json("[]")).value().empty());
    const std::vector<Op> ops = parse_ops(json(R"([{"kind":"trim"},["rotate",90]])")).value();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(std::get<Rotate>(ops[1]).degrees, 90u);
    const Result<std::vector<Op>> bad = parse_ops(json(R"([{"kind":"trim"},{"kind":"trim","tolerance":300}])"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "invalid value: integer `300`, expected u8");
    EXPECT_FALSE(parse_ops(json(R"({"kind":"trim"})")).has_value());
}

// An empty object and an empty array both mean all defaults.
TEST(ParseOutputSpec, DefaultsAndForms) {
    for (const char* text : {"{}", "[]"}) {
        const OutputSpec spec = parse_output_spec(json(text)).value();
        EXPECT_EQ(spec.format, OutputFormat::png);
        EXPECT_EQ(spec.quality, 90);
        EXPECT_FALSE(spec.lossless);
        EXPECT_EQ(spec.suffix, "-edited");
        EXPECT_FALSE(spec.dest.has_value());
        EXPECT_EQ(spec.vector.mode, VectorMode::poster);
        EXPECT_EQ(spec.vector.detail, VectorDetail::medium);
        EXPECT_TRUE(spec.vector.smooth);
        EXPECT_FALSE(spec.vector.maxColors.has_value());
    }
    // There is no kind here, so the first element is already the format.
    const OutputSpec jpeg = parse_output_spec(json(R"(["jpeg",80])")).value();
    EXPECT_EQ(jpeg.format, OutputFormat::jpeg);
    EXPECT_EQ(jpeg.quality, 80);
    EXPECT_EQ(parse_output_spec(json(R"({"format":{"svg":null}})")).value().format, OutputFormat::svg);
    // An empty dest is a path that was given, unlike an absent one, and an empty suffix does not
    // fall back to "-edited". Quality is held only to the u8 range, so 255 passes.
    const OutputSpec empties = parse_output_spec(json(R"({"dest":"","suffix":"","quality":255})")).value();
    EXPECT_EQ(empties.dest, std::filesystem::path(""));
    EXPECT_EQ(empties.suffix, "");
    EXPECT_EQ(empties.quality, 255);
    EXPECT_EQ(parse_output_spec(json(R"({"dest":"/out\u0000/x"})")).error().message(),
              "the path contains a NUL character");
    EXPECT_EQ(parse_vector_opts(json(R"({"maxColors":16})")).value().maxColors, 16u);
    // Zero is kept as a number and is distinct from null, which means no setting.
    EXPECT_EQ(parse_vector_opts(json(R"({"maxColors":0})")).value().maxColors, 0u);
    EXPECT_FALSE(parse_vector_opts(json(R"({"maxColors":null,"other":[{}]})")).value().maxColors.has_value());
}

// Errors inside vector come out in the same words as at the top level, with no mention of the
// outer key.
TEST(ParseOutputSpec, Refusals) {
    const ErrorCase cases[] = {
        {R"({"quality":256})", "invalid value: integer `256`, expected u8"},
        {R"({"quality":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"quality":"90"})", "invalid type: string \"90\", expected u8"},
        {R"({"format":"PNG"})", "unknown variant `PNG`, expected one of `png`, `jpeg`, `webp`, `svg`"},
        {R"({"suffix":null})", "invalid type: null, expected a string"},
        {R"({"vector":{"smooth":null}})", "invalid type: null, expected a boolean"},
        {R"({"vector":{"maxColors":-3}})", "invalid value: integer `-3`, expected u64"},
        {R"(null)", "invalid type: null, expected struct OutputSpec"},
        {R"({"vector":5})", "invalid type: integer `5`, expected struct VectorOpts"},
    };
    for (const ErrorCase& c : cases) {
        const Result<OutputSpec> spec = parse_output_spec(json(c.json));
        ASSERT_FALSE(spec.has_value()) << c.json;
        EXPECT_EQ(spec.error().to_string(), c.error) << c.json;
    }
    EXPECT_TRUE(parse_output_spec(json(R"({"quality":90.0})")).error().message().starts_with("invalid type: "));
    // Here the one-key form takes null only; the anchor of a crop also accepts an empty object.
    EXPECT_TRUE(parse_output_spec(json(R"({"format":{"svg":{}}})")).error().message().starts_with("invalid type: "));
    // With no kind in front every element counts, and the seventh has no field to go to.
    EXPECT_TRUE(parse_output_spec(json(R"(["png",90,false,"-e",null,{},1])")).error().message().starts_with("invalid length 7"));
    EXPECT_TRUE(parse_vector_opts(json(R"({"maxColors":2.5})")).error().message().starts_with("invalid type: "));
}

}  // namespace
}  // namespace cedar
