/*
 * Reduces a list of colours by weighted clustering in RGB space. Equal colours are first merged
 * and their weights added up, and a list that already fits the limit is returned as it is.
 * Otherwise seeds are picked from the merged colours, moved by a fixed number of averaging rounds
 * and rounded to bytes. Each input colour is then replaced by the nearest rounded one, so the
 * result keeps the order and length of the input.
 */
#include "engine/trace/palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace cedar::trace {

namespace {

constexpr int kRefinements = 16;

struct WeightedColor {
    std::array<double, 3> value;
    double weight;
};

double distance2(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

size_t nearest(const std::vector<std::array<double, 3>>& centres, const std::array<double, 3>& value) {
    size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (size_t c = 0; c < centres.size(); ++c) {
        double d = distance2(centres[c], value);
        // The strict comparison gives ties to the lowest index, so equal inputs are assigned the
        // same way every time.
        if (d < best_distance) best = c, best_distance = d;
    }
    return best;
}

// Farthest-first seeds: the heaviest colour, then each time the colour whose weight
// times squared distance to its nearest seed is largest.
std::vector<std::array<double, 3>> seeds(const std::vector<WeightedColor>& colors, size_t count) {
    size_t heaviest = 0;
    for (size_t i = 1; i < colors.size(); ++i)
        if (colors[i].weight > colors[heaviest].weight) heaviest = i;
    std::vector<std::array<double, 3>> centres{colors[heaviest].value};
    std::vector<double> reach(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) reach[i] = distance2(colors[i].value, centres[0]);
    while (centres.size() < count) {
        // Weight and distance trade off: a colour of weight 100 at squared distance 4 scores 400
        // and loses to one of weight 1 at squared distance 900. A colour already picked has reach
        // 0 and scores nothing.
        size_t pick = 0;
        for (size_t i = 1; i < colors.size(); ++i)
            if (colors[i].weight * reach[i] > colors[pick].weight * reach[pick]) pick = i;
        centres.push_back(colors[pick].value);
        // `reach` already holds the minimum over the earlier seeds, so only the newest one needs
        // comparing.
        for (size_t i = 0; i < colors.size(); ++i)
            reach[i] = std::min(reach[i], distance2(colors[i].value, centres.back()));
    }
    return centres;
}

// Weighted k-means steps from the seeds.
void refine(const std::vector<WeightedColor>& colors, std::vector<std::array<double, 3>>& centres) {
    std::vector<size_t> owner(colors.size());
    for (int round = 0; round < kRefinements; ++round) {
#pragma omp parallel for schedule(static) if (colors.size() > 4096)
        // Each iteration writes only its own `owner` entry. The sums below are added serially, so
        // their rounding does not depend on the number of threads.
        for (size_t i = 0; i < colors.size(); ++i) owner[i] = nearest(centres, colors[i].value);
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (size_t i = 0; i < colors.size(); ++i) {
            for (int c = 0; c < 3; ++c) sums[owner[i]][c] += colors[i].value[c] * colors[i].weight;
            sums[owner[i]][3] += colors[i].weight;
        }
        for (size_t k = 0; k < centres.size(); ++k) {
            // A centre that owns no weight stays where it is, since its mean would divide by zero.
            if (sums[k][3] == 0) continue;
            // Weighted mean per channel: 10 with weight 3 and 20 with weight 1 give 12.5.
            for (int c = 0; c < 3; ++c) centres[k][c] = sums[k][c] / sums[k][3];
        }
    }
}

std::array<double, 3> as_value(Rgb color) { return {double(color.r), double(color.g), double(color.b)}; }

}  // namespace

std::vector<Rgb> reduce_palette(const std::vector<Rgb>& colors, const std::vector<uint64_t>& weights,
                                uint64_t max_colors) {
    std::map<std::array<uint8_t, 3>, double> distinct;
    for (size_t i = 0; i < colors.size(); ++i) distinct[{colors[i].r, colors[i].g, colors[i].b}] += double(weights[i]);
    // Also returns for an empty input, so `seeds` has at least one colour to start from.
    if (distinct.size() <= max_colors) return colors;
    std::vector<WeightedColor> weighted;
    for (const auto& [color, weight] : distinct) weighted.push_back({{double(color[0]), double(color[1]), double(color[2])}, weight});
    std::vector<std::array<double, 3>> centres = seeds(weighted, static_cast<size_t>(max_colors));
    refine(weighted, centres);
    std::vector<Rgb> palette;
    for (auto& centre : centres) {
        // Centres are input colours or weighted means of them, so they stay within 0 to 255 and
        // fit a byte after rounding.
        palette.push_back({static_cast<uint8_t>(std::lround(centre[0])), static_cast<uint8_t>(std::lround(centre[1])),
                           static_cast<uint8_t>(std::lround(centre[2]))});
    }
    // Matching against the rounded centres picks the closest colour that can really be output,
    // which may differ from the cluster the colour belonged to.
    std::vector<std::array<double, 3>> rounded;
    for (Rgb p : palette) rounded.push_back(as_value(p));
    std::vector<Rgb> out(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) out[i] = palette[nearest(rounded, as_value(colors[i]))];
    return out;
}

}  // namespace cedar::trace
