/*
 * Checks trace_size against a table of ordinary, extreme and zero sizes.
 */
#include <gtest/gtest.h>

#include "engine/trace/trace.h"

namespace cedar {
namespace {

TEST(TraceSize, LongSideCappedAt2048) {
    struct Case {
        uint32_t width, height;
        TraceSize expected;
    };
    // 3000 x 3001 scales by 2048/3001, so 3000 becomes 2047.32 and rounds to 2047; 0 x 9000 shows
    // the minimum of 1.
    const Case cases[] = {
        {4000, 3000, {2048, 1536}}, {3000, 3001, {2047, 2048}}, {2049, 10, {2048, 10}},
        {1, 5000, {1, 2048}},       {2048, 2048, {2048, 2048}}, {640, 480, {640, 480}},
        {0, 0, {0, 0}},             {0, 9000, {1, 2048}},       {4294967295u, 1, {2048, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(trace_size(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace cedar
