#include <algorithm>

#include "engine/trace/components.h"
#include "engine/trace/segmentation.h"

namespace cedar::trace {

namespace {

std::vector<uint8_t> dark_pixels(const RgbaImage& image, uint32_t threshold) {
    std::vector<uint8_t> dark(size_t{image.width} * image.height);
    const uint8_t* p = image.pixels.data();
#pragma omp parallel for schedule(static) if (dark.size() > 65536)
    for (size_t i = 0; i < dark.size(); ++i) {
        uint32_t mean = (uint32_t{p[i * 4]} + p[i * 4 + 1] + p[i * 4 + 2]) / 3;
        dark[i] = mean < threshold;
    }
    return dark;
}

// Dark areas are 4-connected, light areas 8-connected, so that the two never cross
// at a corner where two dark and two light pixels meet diagonally.
Components dark_components(const std::vector<uint8_t>& dark, uint32_t width, uint32_t height) {
    return label_components(
        width, height, false, [&](uint32_t i) { return dark[i] != 0; }, [](uint32_t, uint32_t) { return true; });
}

Components light_components(const std::vector<uint8_t>& dark, uint32_t width, uint32_t height) {
    return label_components(
        width, height, true, [&](uint32_t i) { return dark[i] == 0; }, [](uint32_t, uint32_t) { return true; });
}

std::vector<uint8_t> touches_border(const Components& components, uint32_t width, uint32_t height) {
    std::vector<uint8_t> touches(components.count(), 0);
    for (size_t r = 0; r < components.runs.size(); ++r) {
        const Run& run = components.runs[r];
        if (run.y == 0 || run.y + 1 == height || run.x0 == 0 || run.x1 == width) touches[components.run_label[r]] = 1;
    }
    return touches;
}

// The component of a pixel that lies in one of the runs.
uint32_t component_at(const Components& components, uint32_t x, uint32_t y) {
    auto after = std::upper_bound(components.runs.begin(), components.runs.end(), std::pair{y, x},
                                  [](std::pair<uint32_t, uint32_t> at, const Run& run) {
                                      return at.first < run.y || (at.first == run.y && at.second < run.x0);
                                  });
    return components.run_label[static_cast<size_t>(after - components.runs.begin()) - 1];
}

}  // namespace

// Two labellings: dark areas (small specks dropped), then light areas (small enclosed
// gaps filled, the rest are the holes of the dark region around them). Filling a gap
// never joins two dark regions, as an enclosed light area has one region around it.
// No region shares an edge with another, so the picture is kept as `drawn`.
Segmentation segment_binary(const RgbaImage& image, const BinarySegmentation& settings) {
    uint32_t width = image.width, height = image.height;
    uint64_t min_area = settings.min_region_area;
    std::vector<uint8_t> dark = dark_pixels(image, settings.threshold);

    Components regions = dark_components(dark, width, height);
    std::vector<uint32_t> index(regions.count(), kNoRegion);
    Segmentation out;
    out.width = width;
    out.height = height;
    for (uint32_t c = 0; c < regions.count(); ++c) {
        if (regions.areas[c] < min_area) continue;
        index[c] = out.region_count();
        out.colors.push_back({0, 0, 0});
        out.areas.push_back(regions.areas[c]);
        out.first_pixel.push_back(regions.first_pixel[c]);
    }
    for (size_t r = 0; r < regions.runs.size(); ++r) {
        const Run& run = regions.runs[r];
        if (index[regions.run_label[r]] == kNoRegion) {
            std::fill_n(dark.begin() + ptrdiff_t(size_t{run.y} * width + run.x0), run.x1 - run.x0, 0);
        }
    }

    Components gaps = light_components(dark, width, height);
    std::vector<uint8_t> border = touches_border(gaps, width, height);
    for (uint32_t c = 0; c < gaps.count(); ++c) {
        if (border[c]) continue;
        uint32_t first = gaps.first_pixel[c];
        uint32_t around = index[component_at(regions, first % width, first / width - 1)];
        if (gaps.areas[c] < min_area) out.areas[around] += gaps.areas[c];
        else out.holes.push_back({.region = around, .pixel = first});
    }
    out.drawn = std::move(dark);
    return out;
}

}  // namespace cedar::trace
