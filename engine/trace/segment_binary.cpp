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

}  // namespace

// Two labellings: dark areas (small specks dropped), then light areas (small enclosed
// gaps filled, the rest are the holes of the dark region around them). Filling a gap
// never joins two dark regions, as an enclosed light area has one region around it.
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
    for (uint32_t& label : regions.run_label) label = index[label];
    static_assert(kNoComponent == kNoRegion);
    out.labels = regions.pixel_labels(width, height);
    for (const Run& run : regions.runs) {
        size_t row = size_t{run.y} * width;
        if (out.labels[row + run.x0] == kNoRegion) std::fill_n(dark.begin() + ptrdiff_t(row + run.x0), run.x1 - run.x0, 0);
    }

    Components gaps = light_components(dark, width, height);
    std::vector<uint8_t> border = touches_border(gaps, width, height);
    std::vector<uint32_t> filled_by(gaps.count(), kNoRegion);
    for (uint32_t c = 0; c < gaps.count(); ++c) {
        if (border[c]) continue;
        uint32_t first = gaps.first_pixel[c];
        uint32_t around = out.labels[first - width];
        if (gaps.areas[c] < min_area) {
            filled_by[c] = around;
            out.areas[around] += gaps.areas[c];
        } else {
            out.holes.push_back({.region = around, .pixel = first});
        }
    }
    for (size_t r = 0; r < gaps.runs.size(); ++r) {
        const Run& run = gaps.runs[r];
        uint32_t fill = filled_by[gaps.run_label[r]];
        if (fill != kNoRegion) std::fill_n(out.labels.begin() + ptrdiff_t(size_t{run.y} * width + run.x0), run.x1 - run.x0, fill);
    }
    return out;
}

}  // namespace cedar::trace
