/*
 * Pins the exact characters of path data: how a number is written, and when a command takes its
 * absolute or its relative form. Whole strings are compared, so letters, separators and the choice
 * of form are checked together. The point one command ends on is the base for the relative form of
 * the next, so the expected text depends on the order of the commands.
 */
#include "engine/trace/path_text.h"

#include <gtest/gtest.h>

namespace cedar::trace {
namespace {

using Kind = PathCommand::Kind;

PathCommand move(double x, double y) { return {Kind::move_to, {{x, y}}}; }
PathCommand line(double x, double y) { return {Kind::line_to, {{x, y}}}; }
PathCommand cubic(Point a, Point b, Point c) { return {Kind::cubic_to, {a, b, c}}; }
PathCommand close() { return {Kind::close, {}}; }

TEST(FormatNumber, TwoDecimalsWithoutRedundantZeros) {
    struct Case {
        double value;
        const char* text;
    };
    // Rounding comes before the sign and the zeros are decided: -0.004 becomes plain "0" without a
    // minus, and -3.999 becomes "-4".
    const Case cases[] = {
        {12, "12"},           {3.10, "3.1"},       {0.5, ".5"},         {-0.25, "-.25"},
        {2.004, "2"},         {-0.004, "0"},       {1234.567, "1234.57"}, {0.0, "0"},
        {-0.0, "0"},          {0.005, ".01"},      {-0.005, "-.01"},    {-12.5, "-12.5"},
        {2048, "2048"},       {0.125, ".13"},      {-3.999, "-4"},      {100.1, "100.1"},
        {0.07, ".07"},        {-1.0, "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(PathData, LineChoosesAbsoluteOnTieAndRelativeWhenShorter) {
    // "L3,4" and "l1,1" are both four characters: the absolute form wins.
    EXPECT_EQ(path_data({{move(2, 3), line(3, 4)}}), "M2,3L3,4");
    // "l1,0" has four characters against eight for "L101,100".
    EXPECT_EQ(path_data({{move(100, 100), line(101, 100)}}), "M100,100l1,0");
}

TEST(PathData, NoCommaBeforeNegativeNumbers) {
    // The minus sign already separates the two numbers, so a comma would be a wasted character.
    EXPECT_EQ(path_data({{move(10, -5)}}), "M10-5");
    EXPECT_EQ(path_data({{move(10, 5)}}), "M10,5");
    EXPECT_EQ(path_data({{move(-0.5, -0.25)}}), "M-.5-.25");
    // Relative numbers are differences of the points.
    EXPECT_EQ(path_data({{move(200, 200), line(150.5, 210)}}), "M200,200l-49.5,10");
}

TEST(PathData, SquareWithCloseAndSecondSubPath) {
    // The triangle runs the opposite way round to the square, which makes it a hole under SVG's
    // default nonzero fill rule.
    std::vector<SubPath> subpaths = {
        {move(10, 10), line(20, 10), line(20, 20), line(10, 20), close()},
        {move(13, 13), line(13, 17), line(17, 17), close()},
    };
    // "l10,0" is shorter than "L20,10"; "L10,20" ties with "l-10,0". After Z the
    // current point is the sub-path start (10,10): "m3,3" beats "M13,13".
    EXPECT_EQ(path_data(subpaths), "M10,10l10,0l0,10L10,20Zm3,3l0,4l4,0Z");
}

TEST(PathData, FirstMoveIsAbsoluteEvenWhenRelativeIsShorter) {
    EXPECT_EQ(path_data({{move(1000, 1000), line(1000.5, 1000)}}), "M1000,1000l.5,0");
    EXPECT_EQ(path_data({{move(0, 0)}}), "M0,0");
}

TEST(PathData, CubicBothForms) {
    // From (0,0) both forms have the same numbers, so this is a tie and the absolute one is
    // written.
    EXPECT_EQ(path_data({{move(0, 0), cubic({1, 2}, {3, 4}, {5, 6}), close()}}), "M0,0C1,2,3,4,5,6Z");
    // All three points are measured from where the curve starts, not from one another: (503,504)
    // gives 3,4.
    EXPECT_EQ(path_data({{move(500, 500), cubic({501, 502}, {503, 504}, {505, 506})}}),
              "M500,500c1,2,3,4,5,6");
    EXPECT_EQ(path_data({{move(500, 500), cubic({499.5, 502}, {503, 498}, {505, 506})}}),
              "M500,500c-.5,2,3-2,5,6");
}

TEST(PathData, RelativeFormUsesRoundedDifferences) {
    // 3.1 - 2.2 is 0.8999... in binary; the number form writes ".9".
    EXPECT_EQ(path_data({{move(2.2, 2.2), line(3.1, 3.1)}}), "M2.2,2.2l.9,.9");
}

TEST(PathData, EmptyShapeHasNoText) {
    // A list without sub-paths and a list holding one sub-path without commands both give empty
    // text, with no stray letter.
    EXPECT_EQ(path_data({}), "");
    EXPECT_EQ(path_data({{}}), "");
}

}  // namespace
}  // namespace cedar::trace
