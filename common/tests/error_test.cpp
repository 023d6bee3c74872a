/*
 * Checks how context stacks up on an error and how TRY and TRY_CTX carry a failure out of the
 * small helper functions, or else yield the plain value.
 */
#include "common/error.h"

#include <gtest/gtest.h>

using namespace cedar;

namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
    return c - '0';
}

Result<int> sum_digits(std::string_view text) {
    int sum = 0;
    // On "1x3" the macro returns from sum_digits at `x`, so the `3` is not looked at, and the
    // added context stands before the cause.
    for (char c : text) sum += TRY_CTX(parse_digit(c), "read " + std::string(text));
    return sum;
}

Result<void> check_positive(int n) {
    if (n <= 0) return fail("not positive");
    return {};
}

Result<int> doubled_positive(int n) {
    TRY(check_positive(n));
    return n * 2;
}

}  // namespace

TEST(Error, ChainIsOutermostFirst) {
    auto error = Error("File at `/m/lm.onnx` does not exist").context("load lm.onnx").context("load engine");
    // message() gives the newest context alone; the cause is found in chain() and to_string().
    EXPECT_EQ(error.message(), "load engine");
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"load engine", "load lm.onnx",
                                                       "File at `/m/lm.onnx` does not exist"}));
    EXPECT_EQ(error.to_string(), "load engine: load lm.onnx: File at `/m/lm.onnx` does not exist");
}

TEST(Error, TryPropagatesAndYieldsValues) {
    EXPECT_EQ(sum_digits("123").value(), 6);
    auto bad = sum_digits("1x3");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "read 1x3: not a digit: x");
    EXPECT_EQ(doubled_positive(4).value(), 8);
    EXPECT_EQ(doubled_positive(0).error().message(), "not positive");
}
