#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/numeric.h"
#include "engine/tools/byte_rounding.h"

namespace cedar {
namespace {

// Every value the pixel arithmetic can give and the ones around it: a fine sweep past both
// ends of the byte range, each half with its float neighbours, and the special values.
std::vector<float> values_to_round() {
    std::vector<float> values;
    for (int i = -4000; i <= 300000; ++i) values.push_back(static_cast<float>(i) / 1000.0f);
    for (int k = -4; k <= 300; ++k) {
        const float half = static_cast<float>(k) + 0.5f;
        values.insert(values.end(), {std::nextafter(half, -1e9f), half, std::nextafter(half, 1e9f)});
    }
    const float inf = std::numeric_limits<float>::infinity();
    values.insert(values.end(), {-0.0f, 0.49999997f, 1e9f, -1e9f, 3e38f, -3e38f, inf, -inf,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()});
    return values;
}

TEST(RoundToByte, EqualsTheGeneralRounding) {
    for (const float v : values_to_round()) ASSERT_EQ(round_to_byte(v), round_to<uint8_t>(v)) << v;
}

}  // namespace
}  // namespace cedar
