/*
 * Checks the numbers that surround the models: cosine and sine tables for token positions,
 * starting noise, the sigma schedule and the joining of two token sequences. The tables are flat,
 * with 128 values per token for the language model and 64 for the transformer, so an entry sits at
 * token * width + offset. Many comparisons are exact, so a change in the precision or order of the
 * arithmetic shows. The tests share no state and read no model files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/edit/rope.h"

namespace cedar {
namespace {

TEST(LmRope, PositionsAndFrequencies) {
    EXPECT_TRUE(lm_rope(0).cos.empty() && lm_rope(0).sin.empty());
    RopeTables one = lm_rope(1);
    // Position 0 makes every angle 0, so the first row is all ones and zeros whatever the
    // frequencies are.
    EXPECT_EQ(one.cos, std::vector<float>(128, 1.0f));
    EXPECT_EQ(one.sin, std::vector<float>(128, 0.0f));
    RopeTables two = lm_rope(2);
    ASSERT_EQ(two.cos.size(), 256u);
    EXPECT_EQ(two.cos[128], static_cast<float>(std::cos(1.0)));
    // The literal fixes the value itself, where the line above would follow any change in the
    // library's cosine.
    EXPECT_EQ(two.cos[128], 0.5403023f);
    EXPECT_EQ(two.sin[128 + 64], 0.84147096f);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(two.cos[128 + i], two.cos[128 + 64 + i]) << i;
        // 0.0078125 is 1 / 128, so the exponent is 2i / 128. For i = 32 it is 0.5 and the
        // frequency is 1 / sqrt(5000000), about 0.000447. The 64 frequencies fill the row twice.
        double inv = 1.0 / std::pow(5000000.0, (2.0 * i) * 0.0078125);
        EXPECT_EQ(two.sin[128 + i], static_cast<float>(std::sin(inv))) << i;
    }
}

TEST(DitRope, GridsNumberFramesAndCentrePositions) {
    // Each grid has 1 * 2 * 2 = 4 tokens, giving 8 rows of 64. In a row, entries from 0 depend on
    // the frame, from 8 on the grid row and from 36 on the grid column.
    RopeTables tables = dit_rope({{1, 2, 2}, {1, 2, 2}});
    ASSERT_EQ(tables.cos.size(), 8u * 64);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(tables.cos[i], 1.0f);
        EXPECT_EQ(tables.sin[i], 0.0f);
    }
    // First token: row and column positions -1; its first row and column entries are angle -1.
    EXPECT_EQ(tables.sin[8], static_cast<float>(std::sin(-1.0)));
    EXPECT_EQ(tables.sin[36], static_cast<float>(std::sin(-1.0)));
    // Fifth token (first of the second grid): frame position 1.
    EXPECT_EQ(tables.sin[4 * 64], static_cast<float>(std::sin(1.0)));
    // The second frame frequency is 10000 to the power of -0.125, about 0.316.
    EXPECT_EQ(tables.sin[4 * 64 + 1], static_cast<float>(std::sin(1.0 / std::pow(10000.0, 2.0 * 0.0625))));
    // Fourth token: row 1, column 1 -> positions 0 and 0.
    EXPECT_EQ(tables.cos[3 * 64 + 8], 1.0f);
    EXPECT_EQ(tables.cos[3 * 64 + 36], 1.0f);

    // A grid with no frames adds no tokens but still uses up a frame number, so the next grid
    // starts at 1.
    RopeTables skipped = dit_rope({{0, 5, 5}, {1, 1, 1}});
    ASSERT_EQ(skipped.sin.size(), 64u);
    EXPECT_EQ(skipped.sin[0], static_cast<float>(std::sin(1.0)));   // frame position 1
    EXPECT_EQ(skipped.sin[8], static_cast<float>(std::sin(-1.0)));  // one row: position -1
}

TEST(DitRope, RowPositionsOfOddAndEvenAxes) {
    // With a single column, token r is row r, and entry 8 has frequency 1, so its sine gives the
    // row position directly.
    auto first_row_angle = [](size_t rows, size_t r) { return dit_rope({{1, rows, 1}}).sin[r * 64 + 8]; };
    const int expected4[] = {-2, -1, 0, 1};
    for (size_t r = 0; r < 4; ++r) EXPECT_EQ(first_row_angle(4, r), static_cast<float>(std::sin(expected4[r]))) << r;
    // Odd axes lean to the negative side: 3 rows start at -2, just as 4 rows do, and end at 0.
    const int expected3[] = {-2, -1, 0};
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(first_row_angle(3, r), static_cast<float>(std::sin(expected3[r]))) << r;
}

TEST(LatentNoise, SampleValuesBitForBit) {
    // The first argument is the height: 1024 / 16 = 64 rows and 768 / 16 = 48 columns, with 128
    // values each.
    LatentTokens noise = latent_noise(1024, 768);
    EXPECT_EQ(noise.rows, 64u);
    EXPECT_EQ(noise.cols, 48u);
    ASSERT_EQ(noise.tokens.size(), 393216u);
    const float expected[] = {-0.99482626f, -0.58700216f, -0.40105256f, -1.7740170f, 1.1180542f, -0.77759063f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(noise.tokens[i], expected[i]) << i;

    LatentTokens small = latent_noise(16, 16);
    ASSERT_EQ(small.tokens.size(), 128u);
    // Values are drawn in token order from a fixed start, so a smaller picture gets the beginning
    // of the same sequence.
    EXPECT_TRUE(std::equal(small.tokens.begin(), small.tokens.end(), noise.tokens.begin()));
    EXPECT_EQ(latent_noise(1024, 768).tokens, noise.tokens);
    // 15 pixels do not fill a block, so the division gives 0 rows while the columns are still
    // counted.
    LatentTokens empty = latent_noise(15, 1024);
    EXPECT_EQ(empty.rows, 0u);
    EXPECT_EQ(empty.cols, 64u);
    EXPECT_TRUE(empty.tokens.empty());
}

TEST(LatentNoise, ValuesLookNormal) {
    LatentTokens noise = latent_noise(1024, 768);
    double sum = 0, squares = 0;
    for (float v : noise.tokens) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v, squares += double{v} * v;
    }
    double n = static_cast<double>(noise.tokens.size());
    // With 393216 samples the mean strays by about 0.0016, well inside 0.01, and the noise is the
    // same on each run.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0, 0.01);
}

TEST(SigmaSchedule, Values) {
    // Evenly spaced t becomes 6t / (1 + 5t): t = 0.75 gives 4.5 / 4.75 = 0.947. A schedule of n
    // steps has n + 1 values and ends at 0.
    EXPECT_EQ(sigma_schedule(4, 6.0), (std::vector<double>{1.0, 0.9473684210526315, 0.8571428571428571,
                                                           0.6666666666666666, 0.0}));
    EXPECT_EQ(sigma_schedule(1, 6.0), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(sigma_schedule(0, 3.0), (std::vector<double>{0.0}));
    EXPECT_EQ(sigma_schedule(2, 6.0), (std::vector<double>{1.0, 0.8571428571428571, 0.0}));
    // A shift of 1 leaves the even spacing as it is.
    EXPECT_EQ(sigma_schedule(4, 1.0), (std::vector<double>{1.0, 0.75, 0.5, 0.25, 0.0}));
}

TEST(ConcatLatentTokens, TargetFirstWithTwoGrids) {
    LatentTokens target{std::vector<float>(64 * 48 * 128, 1.0f), 64, 48};
    LatentTokens reference{std::vector<float>(64 * 48 * 128, 2.0f), 64, 48};
    JoinedTokens joined = concat_latent_tokens(target, reference);
    ASSERT_EQ(joined.tokens.size(), 6144u * 128);
    EXPECT_EQ(joined.tokens.front(), 1.0f);
    // The reference begins right after the last target value, so the target can be cut off the
    // front by its length.
    EXPECT_EQ(joined.tokens[64 * 48 * 128], 2.0f);
    ASSERT_EQ(joined.grids.size(), 2u);
    EXPECT_EQ(joined.grids[0].frames, 1u);
    EXPECT_EQ(joined.grids[1].rows, 64u);
    EXPECT_EQ(joined.grids[1].cols, 48u);
    // Lengths are not checked against the grids.
    JoinedTokens odd = concat_latent_tokens({{1.0f}, 3, 3}, {{}, 0, 0});
    EXPECT_EQ(odd.tokens.size(), 1u);
    EXPECT_EQ(odd.grids[0].rows, 3u);
}

}  // namespace
}  // namespace cedar
