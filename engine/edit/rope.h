#pragma once
// The small numeric building blocks of an edit: rotary tables of the language model and
// of the diffusion transformer, the deterministic initial noise, the sigma schedule, and
// joining target and reference latent tokens. Angles and schedule values are computed in
// double precision and rounded to single precision only when stored.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cedar {

// A grid of latent tokens, 128 values per token, tokens row by row.
struct LatentTokens {
    std::vector<float> tokens;
    size_t rows = 0;
    size_t cols = 0;
};

struct TokenGrid {
    size_t frames = 0;
    size_t rows = 0;
    size_t cols = 0;
};

struct JoinedTokens {
    std::vector<float> tokens;
    std::vector<TokenGrid> grids;
};

// Entry k of `sin` belongs to the same angle as entry k of `cos`.
struct RopeTables {
    std::vector<float> cos;
    std::vector<float> sin;
};

// Appends the cosine and sine of `angle`, each rounded to single precision.
void append_angle(RopeTables& tables, double angle);

// 128 entries per position 0 .. positions - 1: the 64 frequencies twice over.
RopeTables lm_rope(size_t positions);
// 64 entries per token of every grid in order: 8 frame, 28 row and 28 column angles.
RopeTables dit_rope(const std::vector<TokenGrid>& grids);
// The noise of an output of height x width pixels: the same size always gives the same values.
LatentTokens latent_noise(uint32_t height, uint32_t width);
// steps + 1 decreasing values ending in 0.
std::vector<double> sigma_schedule(size_t steps, double shift);
// The target's tokens, then the reference's, with their two one-frame grids.
JoinedTokens concat_latent_tokens(const LatentTokens& target, const LatentTokens& reference);

}  // namespace cedar
