/*
 * Checks the two in-place stages that a fitted sub-path passes through before it becomes text:
 * rounding to two decimals, and dropping line points that add nothing. The tests build a sub-path
 * from the small command helpers, run one stage on it and then read the same variable again, since
 * the stages change their argument.
 */
#include "engine/trace/path_stages.h"

#include <gtest/gtest.h>

namespace cedar::trace {
namespace {

using Kind = PathCommand::Kind;

PathCommand move(double x, double y) { return {Kind::move_to, {{x, y}}}; }
PathCommand line(double x, double y) { return {Kind::line_to, {{x, y}}}; }
PathCommand close() { return {Kind::close, {}}; }

// Takes the first point of every command but a close, so it suits sub-paths of moves and lines;
// for a cubic it would return a control point.
std::vector<Point> line_points(const SubPath& subpath) {
    std::vector<Point> points;
    for (const PathCommand& c : subpath)
        if (c.kind != Kind::close) points.push_back(c.p[0]);
    return points;
}

TEST(RoundCoordinates, TwoDecimalsHalvesAwayFromZero) {
    // -2.125 and -0.125 are exact in binary, so they are true halves: -212.5 hundredths must
    // become -213, not -212.
    SubPath subpath = {move(1.005, -2.125), {Kind::cubic_to, {{0.004, 3.3333}, {-0.125, 7}, {9.999, 1}}}, close()};
    round_coordinates(subpath);
    EXPECT_EQ(subpath[0].p[0], (Point{1.0, -2.13}));  // 1.005 is just below in binary
    EXPECT_EQ(subpath[1].p[0], (Point{0, 3.33}));
    EXPECT_EQ(subpath[1].p[1], (Point{-0.13, 7}));
    EXPECT_EQ(subpath[1].p[2], (Point{10, 1}));
}

TEST(RemoveRedundantLinePoints, DropsRepeatsAndMergesStraightRuns) {
    SubPath subpath = {move(0, 0), line(0, 0), line(1, 0), line(2, 0), line(3, 0),
                       line(3, 0), line(3, 2), line(3, 5), line(0, 5), close()};
    remove_redundant_line_points(subpath);
    std::vector<Point> expected = {{0, 0}, {3, 0}, {3, 5}, {0, 5}};
    EXPECT_EQ(line_points(subpath), expected);
    EXPECT_EQ(subpath.back().kind, Kind::close);
}

TEST(RemoveRedundantLinePoints, KeepsRealCornersAndFirstLineAfterMove) {
    // The first line-to has no previous line to continue; a turn is kept.
    SubPath subpath = {move(0, 0), line(1, 1), line(2, 2.001), line(4, 2), close()};
    // The directions (1,1) and (1,1.001) differ by a thousandth, which is already enough of a turn
    // to keep (1,1).
    remove_redundant_line_points(subpath);
    std::vector<Point> expected = {{0, 0}, {1, 1}, {2, 2.001}, {4, 2}};
    EXPECT_EQ(line_points(subpath), expected);
}

TEST(RemoveRedundantLinePoints, ReturnToSegmentStartReplacesThePreviousPoint) {
    SubPath subpath = {move(0, 0), line(5, 5), line(6, 5), line(5, 5), close()};
    remove_redundant_line_points(subpath);
    // The replacement leaves (5,5) twice in a row, and that repeat stays in the result.
    std::vector<Point> expected = {{0, 0}, {5, 5}, {5, 5}};
    // (6,5) went back to its segment start (5,5): that line replaced it.
    EXPECT_EQ(line_points(subpath), expected);
}

}  // namespace
}  // namespace cedar::trace
