/*
 * Computes the numeric inputs of an edit: cosine and sine tables for token positions, repeatable
 * Gaussian noise, a falling sigma list and the joined token buffer. The functions share no state
 * and depend only on their arguments. Both table builders send each angle through append_angle, so
 * the two arrays stay equally long. concat_latent_tokens lists its grids in the order of its
 * tokens, and dit_rope walks grids in that same order, so its rows line up with the joined buffer.
 */
#include "engine/edit/rope.h"

#include <algorithm>
#include <cmath>

namespace cedar {

void append_angle(RopeTables& tables, double angle) {
    tables.cos.push_back(static_cast<float>(std::cos(angle)));
    tables.sin.push_back(static_cast<float>(std::sin(angle)));
}

namespace {

// Centred position of index i on an axis of n: i - ceil(n / 2).
double centred(size_t i, size_t n) {
    // The casts to signed come first because low indices give a negative result, which would wrap
    // in size_t. For n = 5 the positions run from -3 to 1, for n = 4 from -2 to 1.
    return static_cast<double>(static_cast<int64_t>(i) + static_cast<int64_t>(n / 2) - static_cast<int64_t>(n));
}

}  // namespace

RopeTables lm_rope(size_t positions) {
    double inv[64];
    // 0.0078125 is 1/128, so the exponent is 2k/128 and the frequencies fall from 1 at k = 0.
    for (int k = 0; k < 64; ++k) inv[k] = 1.0 / std::pow(5000000.0, (2.0 * k) * 0.0078125);
    RopeTables tables;
    tables.cos.reserve(positions * 128);
    tables.sin.reserve(positions * 128);
    for (size_t p = 0; p < positions; ++p) {
        for (int i = 0; i < 128; ++i) append_angle(tables, inv[i % 64] * static_cast<double>(p));
    }
    return tables;
}

RopeTables dit_rope(const std::vector<TokenGrid>& grids) {
    double frame_freq[8], axis_freq[28];
    for (int i = 0; i < 8; ++i) frame_freq[i] = 1.0 / std::pow(10000.0, (2.0 * i) * 0.0625);
    for (int j = 0; j < 28; ++j) axis_freq[j] = 1.0 / std::pow(10000.0, (2.0 * j) / 56.0);
    RopeTables tables;
    for (size_t g = 0; g < grids.size(); ++g) {
        const TokenGrid& grid = grids[g];
        for (size_t e = 0; e < grid.frames; ++e) {
            // Adding the grid index sets one-frame grids apart: target tokens get frame position 0
            // and reference tokens 1, even where their row and column angles are equal.
            const double pf = static_cast<double>(g + e);
            for (size_t r = 0; r < grid.rows; ++r) {
                const double pr = centred(r, grid.rows);
                for (size_t c = 0; c < grid.cols; ++c) {
                    const double pc = centred(c, grid.cols);
                    for (double f : frame_freq) append_angle(tables, f * pf);
                    for (double f : axis_freq) append_angle(tables, f * pr);
                    for (double f : axis_freq) append_angle(tables, f * pc);
                }
            }
        }
    }
    return tables;
}

namespace {

// Acklam's rational approximation of the inverse standard normal distribution function,
// with its published coefficients and no refinement step.
double inverse_normal(double u) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01,  -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    // Serves both ends of the distribution: the upper one passes in 1 - u and negates the result.
    // u must lie strictly between 0 and 1, or a logarithm becomes infinite.
    auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    };
    if (u < 0.02425) return tail(std::sqrt(-2.0 * std::log(u)));
    if (u <= 0.97575) {
        double q = u - 0.5;
        double r = q * q;
        return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
               (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    return -tail(std::sqrt(-2.0 * std::log(1.0 - u)));
}

}  // namespace

LatentTokens latent_noise(uint32_t height, uint32_t width) {
    LatentTokens noise{.tokens = {}, .rows = height / 16u, .cols = width / 16u};
    // A side below 16 pixels gives zero rows or columns and so no values; 1024 x 1024 gives 64 *
    // 64 * 128 = 524288.
    const size_t count = noise.rows * noise.cols * 128;
    noise.tokens.resize(count);
    // SplitMix64 seeded with 42, from its second output on.
    uint64_t state = 0x3C6EF372FE94F854ull;
    for (size_t i = 0; i < count; ++i) {
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z = z ^ (z >> 31);
        // The top 53 bits fit a double exactly and give u in [0, 1). The clamp on the next line
        // then keeps 0 away from the logarithm, so each value stays finite.
        double u = static_cast<double>(z >> 11) * 0x1p-53;
        u = std::min(std::max(u, 1e-12), 0.999999999999);
        noise.tokens[i] = static_cast<float>(inverse_normal(u));
        state += 0x9E3779B97F4A7C15ull;
    }
    return noise;
}

std::vector<double> sigma_schedule(size_t steps, double shift) {
    std::vector<double> sigmas;
    if (steps > 0) {
        const double n = static_cast<double>(steps);
        const double b = (-1.0 / n) + 1.0;
        // Keeps the divisor at 1 for a single step, where n - 1 is 0; the schedule is then 1, 0.
        const double a = std::max(n - 1.0, 1.0);
        const double c = shift - 1.0;
        for (size_t i = 0; i < steps; ++i) {
            // t falls evenly from 1 to 1/n. With 4 steps and shift 6 it is 1, 0.75, 0.5, 0.25, and
            // the sigmas are 1, 0.947, 0.857, 0.667 before the closing 0.
            double t = 1.0 - (static_cast<double>(i) * b) / a;
            sigmas.push_back((shift * t) / (t * c + 1.0));
        }
    }
    sigmas.push_back(0.0);
    return sigmas;
}

JoinedTokens concat_latent_tokens(const LatentTokens& target, const LatentTokens& reference) {
    JoinedTokens joined;
    joined.tokens.reserve(target.tokens.size() + reference.tokens.size());
    joined.tokens.insert(joined.tokens.end(), target.tokens.begin(), target.tokens.end());
    joined.tokens.insert(joined.tokens.end(), reference.tokens.begin(), reference.tokens.end());
    joined.grids = {{1, target.rows, target.cols}, {1, reference.rows, reference.cols}};
    return joined;
}

}  // namespace cedar
