/*
 * Checks numeric conversions at their edges: round_to takes halves away from zero, while
 * saturating_cast drops the fraction and clamps to the target's range.
 */
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace cedar;

TEST(Numeric, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(round_to<int>(2.5f), 3);
    EXPECT_EQ(round_to<int>(-2.5f), -3);
    // This is the largest float below 0.5; adding 0.5f would round up to 1.0, so rounding by
    // add-and-truncate would fail here.
    EXPECT_EQ(round_to<int>(0.49999997f), 0);
    EXPECT_EQ(round_to<uint8_t>(254.5), 255);
}

TEST(Numeric, ConversionsSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(saturating_cast<uint8_t>(-3.0f), 0);
    EXPECT_EQ(saturating_cast<uint8_t>(300.0f), 255);
    // NaN has no nearest bound and maps to zero.
    EXPECT_EQ(saturating_cast<uint8_t>(nan), 0);
    EXPECT_EQ(saturating_cast<uint32_t>(inf), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(saturating_cast<int32_t>(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturating_cast<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturating_cast<uint32_t>(4294967295.0), 4294967295u);
    EXPECT_EQ(saturating_cast<int>(-7.9f), -7);
}
