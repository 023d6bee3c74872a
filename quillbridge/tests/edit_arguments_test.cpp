/*
 * Feeds JSON texts to read_edit_arguments and compares either the error message or the accepted
 * output path and size. One parameterized test serves three tables: required members, output path
 * and size limit. The instruction length limit has a test of its own, because its inputs are built
 * from kMaxInstructionBytes.
 */
#include "quillbridge/edit_arguments.h"

#include <gtest/gtest.h>

#include "engine/edit/edit.h"

namespace cedar {
namespace {

struct ArgumentsCase {
    const char* name;
    const char* arguments;  // JSON text, read as a client's request would be
    std::string error;      // empty when the arguments are accepted
    // Rows that expect an error leave this and max_size at their defaults, since the test returns
    // before comparing them.
    std::string output_path = {};
    std::optional<uint32_t> max_size = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in place of the
// struct's bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class EditArgumentsTable : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(EditArgumentsTable, ReadsAsTheClientSees) {
    const ArgumentsCase& c = GetParam();
    // Parsing real text keeps the difference between 1024 and 1024.0, which the size rows depend
    // on.
    auto json = parse_json(c.arguments);
    ASSERT_TRUE(json) << json.error().message();
    auto args = read_edit_arguments(*json);
    if (!c.error.empty()) {
        ASSERT_FALSE(args);
        EXPECT_EQ(args.error().message(), c.error);
        // A refused input holds no value, so the checks below must not run.
        return;
    }
    ASSERT_TRUE(args) << args.error().message();
    EXPECT_EQ(args->output_path, c.output_path);
    EXPECT_EQ(args->max_size, c.max_size);
}

// A member of the wrong type counts as missing, and the path is checked before the instruction:
// `{}` reports only the path. An empty instruction is present and therefore passes.
INSTANTIATE_TEST_SUITE_P(Checks, EditArgumentsTable, ::testing::Values(
    ArgumentsCase{"null", "null", "missing 'path'"},
    ArgumentsCase{"array", R"(["a.png","x"])", "missing 'path'"},
    ArgumentsCase{"empty_object", "{}", "missing 'path'"},
    ArgumentsCase{"path_number", R"({"path":1,"instruction":"x"})", "missing 'path'"},
    ArgumentsCase{"only_instruction", R"({"instruction":"x"})", "missing 'path'"},
    ArgumentsCase{"no_instruction", R"({"path":"a.png"})", "missing 'instruction'"},
    ArgumentsCase{"instruction_null", R"({"path":"a.png","instruction":null})", "missing 'instruction'"},
    ArgumentsCase{"empty_instruction_passes", R"({"path":"a.png","instruction":""})", "", "a.png_edited.png"}));

// The default adds a suffix to the whole text and keeps the old extension, so cat.jpg gives
// cat.jpg_edited.png. An output path that is not a string falls back to that default, while a NUL
// in either path is an error naming the member.
INSTANTIATE_TEST_SUITE_P(OutputPath, EditArgumentsTable, ::testing::Values(
    ArgumentsCase{"default_on_whole_text", R"({"path":"C:\\pics\\cat.jpg","instruction":"x"})", "",
                  "C:\\pics\\cat.jpg_edited.png"},
    ArgumentsCase{"number_gives_default", R"({"path":"cat.jpg","instruction":"x","output_path":5})", "",
                  "cat.jpg_edited.png"},
    ArgumentsCase{"null_gives_default", R"({"path":"cat.jpg","instruction":"x","output_path":null})", "",
                  "cat.jpg_edited.png"},
    ArgumentsCase{"given", R"({"path":"cat.jpg","instruction":"x","output_path":"out/é.webp"})", "", "out/é.webp"},
    ArgumentsCase{"nul_in_path_refused", R"({"path":"cat.jpg\u0000.png","instruction":"x"})",
                  "invalid 'path': the path contains a NUL character"},
    ArgumentsCase{"nul_in_output_refused",
                  R"({"path":"cat.jpg","instruction":"x","output_path":"newfile.txt\u0000.png"})",
                  "invalid 'output_path': the path contains a NUL character"}));

ArgumentsCase size_case(const char* name, const char* arguments, std::optional<uint32_t> max_size) {
    // The rows made here all use the path "a", hence the fixed default "a_edited.png".
    return ArgumentsCase{name, arguments, "", "a_edited.png", max_size};
}

// Only a non-negative number written as an integer counts as a size; 1024.0, 1e3 and -1 are
// treated as if absent. An integer beyond 32 bits is an error instead, because cutting 4294967296
// down to 32 bits would silently give 0. The last row breaks two rules at once to fix their order.
INSTANTIATE_TEST_SUITE_P(MaxSize, EditArgumentsTable, ::testing::Values(
    size_case("integer", R"({"path":"a","instruction":"x","max_size":1024})", 1024),
    size_case("zero", R"({"path":"a","instruction":"x","max_size":0})", 0),
    size_case("u32_max", R"({"path":"a","instruction":"x","max_size":4294967295})", 4294967295u),
    size_case("fraction_form_absent", R"({"path":"a","instruction":"x","max_size":1024.0})", std::nullopt),
    size_case("exponent_absent", R"({"path":"a","instruction":"x","max_size":1e3})", std::nullopt),
    size_case("negative_absent", R"({"path":"a","instruction":"x","max_size":-1})", std::nullopt),
    size_case("digits_text_absent", R"({"path":"a","instruction":"x","max_size":"1024"})", std::nullopt),
    size_case("boolean_absent", R"({"path":"a","instruction":"x","max_size":true})", std::nullopt),
    size_case("null_absent", R"({"path":"a","instruction":"x","max_size":null})", std::nullopt),
    ArgumentsCase{"above_32_bits_refused", R"({"path":"a","instruction":"x","max_size":4294967296})",
                  "invalid 'max_size': 4294967296 is larger than 4294967295"},
    ArgumentsCase{"u64_max_refused", R"({"path":"a","instruction":"x","max_size":18446744073709551615})",
                  "invalid 'max_size': 18446744073709551615 is larger than 4294967295"},
    ArgumentsCase{"path_checked_before_size", R"({"instruction":"x","max_size":4294967296})", "missing 'path'"}));

TEST(EditArguments, InstructionLongerThanTheLimitIsRefused) {
    // The limit itself is allowed: 4096 bytes pass and 4097 fail. The literal numbers in the
    // message also pin the constant's value.
    Json arguments{{"path", "a.png"}, {"instruction", std::string(kMaxInstructionBytes, 'x')}};
    EXPECT_TRUE(read_edit_arguments(arguments));
    arguments["instruction"] = std::string(kMaxInstructionBytes + 1, 'x');
    auto args = read_edit_arguments(arguments);
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error().message(), "the instruction is too long: 4097 bytes, at most 4096");
}

}  // namespace
}  // namespace cedar
