#include "engine/edit/tests/stand_in_expectations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/files.h"

namespace cedar {
namespace {

constexpr size_t kWidth = 2560;
constexpr int64_t kImagePad = 151655;
constexpr size_t kDroppedPositions = 64;

// The weights of the generator script.
constexpr double kPatchWeights[] = {1.0, 0.5, 0.25, 0.125};  // top-left, top-right, bottom-left, bottom-right
constexpr double kVisionSinWeight = 0.5;
constexpr double kDeepstackScales[] = {0.5, 1.0, 2.0};
constexpr double kLevelWeights[] = {1.0, 0.25, 0.0625};
constexpr double kLmSinWeight = -0.5;
constexpr double kDitSinWeight = 0.25;
constexpr size_t kTextBlocks = 40;
constexpr size_t kPictureChannels = 3;

struct Grid {
    size_t rows = 0;
    size_t cols = 0;
};

double sample(const RgbImage& picture, size_t y, size_t x, size_t channel) {
    return picture.pixels[(y * picture.width + x) * 3 + channel] / 127.5 - 1.0;
}

// Where index i of n falls on the 48 cells of the position table, corners on corners.
double table_coordinate(size_t i, size_t n) { return n < 2 ? 0.0 : 47.0 * static_cast<double>(i) / (n - 1.0); }

// The position table read bilinearly at the patch (r, c).
std::vector<double> position_embedding(std::span<const float> table, Grid grid, size_t r, size_t c) {
    const double y = table_coordinate(r, grid.rows), x = table_coordinate(c, grid.cols);
    const size_t y0 = static_cast<size_t>(y), x0 = static_cast<size_t>(x);
    const size_t y1 = std::min<size_t>(y0 + 1, 47), x1 = std::min<size_t>(x0 + 1, 47);
    const double fy = y - y0, fx = x - x0;
    auto cell = [&](size_t a, size_t b, size_t k) { return static_cast<double>(table[(a * 48 + b) * 1024 + k]); };
    std::vector<double> out(1024);
    for (size_t k = 0; k < 1024; ++k) {
        out[k] = (1 - fy) * ((1 - fx) * cell(y0, x0, k) + fx * cell(y0, x1, k)) +
                 fy * ((1 - fx) * cell(y1, x0, k) + fx * cell(y1, x1, k));
    }
    return out;
}

// A patch's features in the vision stand-in: its 1536 samples (R, G, B; each twice; row by
// row), its 1024 position values, and over all of them its rotary mix, 64 slots repeated.
std::vector<double> patch_features(const Engine& engine, const RgbImage& picture, Grid grid, size_t r, size_t c) {
    std::vector<double> features;
    features.reserve(kWidth);
    for (size_t channel = 0; channel < 3; ++channel) {
        for (int copy = 0; copy < 2; ++copy) {
            for (size_t y = 0; y < 16; ++y) {
                for (size_t x = 0; x < 16; ++x) features.push_back(sample(picture, 16 * r + y, 16 * c + x, channel));
            }
        }
    }
    const auto positions = position_embedding(engine.vision_pos_embed, grid, r, c);
    features.insert(features.end(), positions.begin(), positions.end());
    for (size_t s = 0; s < kWidth; ++s) {
        const size_t slot = s % 64;  // slots 0-15 and 32-47 turn with the row, the others with the column
        const double angle = static_cast<double>((slot / 16) % 2 == 0 ? r : c) * engine.vision_inv_freq[slot % 16];
        features[s] += std::cos(angle) + kVisionSinWeight * std::sin(angle);
    }
    return features;
}

// Image token k: its 2 x 2 block of patches (blocks row by row) weighed and summed.
std::vector<double> image_token(const Engine& engine, const RgbImage& picture, Grid grid, size_t k) {
    const size_t block_row = k / (grid.cols / 2), block_col = k % (grid.cols / 2);
    std::vector<double> token(kWidth, 0.0);
    for (size_t i = 0; i < 4; ++i) {
        const auto features = patch_features(engine, picture, grid, 2 * block_row + i / 2, 2 * block_col + i % 2);
        for (size_t s = 0; s < kWidth; ++s) token[s] += kPatchWeights[i] * features[s];
    }
    return token;
}

// The language model's rotary mix at position p, slot i of 128.
double lm_rotary(size_t p, size_t i) {
    const double angle = static_cast<double>(p) * std::pow(5000000.0, -static_cast<double>(i % 64) / 64.0);
    return std::cos(angle) + kLmSinWeight * std::sin(angle);
}

// An image position carries the token itself and, through the three deep-stack levels, scaled copies.
double image_gain() {
    double gain = 1.0;
    for (size_t level = 0; level < 3; ++level) gain += kLevelWeights[level] * kDeepstackScales[level];
    return gain;
}

std::vector<double> expected_cond(const Engine& engine, const RgbImage& picture, std::span<const int64_t> ids) {
    const Grid grid{picture.height / 16, picture.width / 16};
    std::vector<double> cond;
    size_t image_tokens = 0;
    for (size_t p = 0; p < ids.size(); ++p) {
        std::vector<double> row(kWidth);
        if (ids[p] == kImagePad) {
            row = image_token(engine, picture, grid, image_tokens++);
            for (double& v : row) v *= image_gain();
        } else {
            const float* embedding = &engine.embed_tokens[static_cast<size_t>(ids[p]) * kWidth];
            std::copy_n(embedding, kWidth, row.begin());
        }
        if (p < kDroppedPositions) continue;
        for (size_t s = 0; s < kWidth; ++s) cond.push_back(row[s] + lm_rotary(p, s % 128));
    }
    return cond;
}

// The transformer's text summary: txt row q weighs 1 / (q + 1), column block b 1 / (b + 1).
std::vector<double> text_summary(const std::vector<double>& txt) {
    std::vector<double> summary(64, 0.0);
    for (size_t q = 0; q < txt.size() / kWidth; ++q) {
        for (size_t b = 0; b < kTextBlocks; ++b) {
            for (size_t j = 0; j < 64; ++j) summary[j] += txt[q * kWidth + 64 * b + j] / ((q + 1.0) * (b + 1.0));
        }
    }
    return summary;
}

// The transformer's rotary mix for the target token at (r, c), slot j of 64: the target is
// frame 0, and rows and columns are counted from the grid's centre, r - ceil(rows / 2).
double dit_rotary(Grid grid, size_t r, size_t c, size_t j) {
    if (j < 8) return 1.0;  // frame angles are 0
    const double row = static_cast<double>(r) - static_cast<double>((grid.rows + 1) / 2);
    const double col = static_cast<double>(c) - static_cast<double>((grid.cols + 1) / 2);
    const double angle = (j < 36 ? row : col) * std::pow(10000.0, -2.0 * static_cast<double>((j - 8) % 28) / 56.0);
    return std::cos(angle) + kDitSinWeight * std::sin(angle);
}

std::vector<float> narrow(const std::vector<double>& values) { return {values.begin(), values.end()}; }

}  // namespace

std::vector<float> expected_reference(const RgbImage& working) {
    std::vector<float> tokens;
    for (size_t r = 0; r < working.height / 16; ++r) {
        for (size_t c = 0; c < working.width / 16; ++c) {
            const uint8_t* top_left = &working.pixels[(16 * r * working.width + 16 * c) * 3];
            for (size_t k = 0; k < 128; ++k) tokens.push_back(static_cast<float>(top_left[k % 3]) / 127.5f - 1.0f);
        }
    }
    return tokens;
}

StandInEdit expected_stand_in_edit(const Engine& engine, const RgbImage& picture, std::span<const int64_t> ids) {
    const std::vector<double> cond = expected_cond(engine, picture, ids);
    const std::vector<double> summary = text_summary(cond);
    const Grid latent{picture.height / 16, picture.width / 16};
    StandInEdit edit{narrow(cond), expected_reference(picture), {}};
    for (size_t t = 0; t < latent.rows * latent.cols; ++t) {
        for (size_t k = 0; k < 128; ++k) {
            double shift = 0.0;  // the picture channels land on the reference exactly
            if (k >= kPictureChannels) shift = summary[k % 64];
            if (k >= 64) shift += dit_rotary(latent, t / latent.cols, t % latent.cols, k - 64);
            edit.final.push_back(static_cast<float>(edit.reference[t * 128 + k] + shift));
        }
    }
    return edit;
}

std::vector<float> read_floats(const std::filesystem::path& file) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return {};
    std::vector<float> values(bytes->size() / sizeof(float));
    std::memcpy(values.data(), bytes->data(), values.size() * sizeof(float));
    return values;
}

std::string differences(std::span<const float> actual, std::span<const float> expected, size_t row_width,
                        double tolerance) {
    if (actual.size() != expected.size()) {
        return std::to_string(actual.size()) + " values instead of " + std::to_string(expected.size());
    }
    size_t count = 0, first = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const double e = expected[i];
        if (std::abs(actual[i] - e) <= tolerance * std::max(1.0, std::abs(e))) continue;
        if (count++ == 0) first = i;
    }
    if (count == 0) return "";
    std::ostringstream out;
    out << count << " of " << actual.size() << " values differ; the first at row " << first / row_width
        << ", column " << first % row_width << ": " << actual[first] << " instead of " << expected[first];
    return out.str();
}

}  // namespace cedar
