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

std::vector<uint64_t> component_areas(const Components& components) {
    std::vector<uint64_t> areas(components.count(), 0);
    for (uint32_t label : components.labels) {
        if (label != kNoComponent) areas[label] += 1;
    }
    return areas;
}

std::vector<uint8_t> touches_border(const Components& components, uint32_t width, uint32_t height) {
    std::vector<uint8_t> touches(components.count(), 0);
    auto mark = [&](size_t i) {
        if (components.labels[i] != kNoComponent) touches[components.labels[i]] = 1;
    };
    for (uint32_t x = 0; x < width; ++x) mark(x), mark(size_t{height - 1} * width + x);
    for (uint32_t y = 0; y < height; ++y) mark(size_t{y} * width), mark(size_t{y} * width + width - 1);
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
    std::vector<uint64_t> areas = component_areas(regions);
    std::vector<uint32_t> index(regions.count(), kNoRegion);
    Segmentation out;
    out.width = width;
    out.height = height;
    for (uint32_t c = 0; c < regions.count(); ++c) {
        if (areas[c] < min_area) continue;
        index[c] = out.region_count();
        out.colors.push_back({0, 0, 0});
        out.areas.push_back(areas[c]);
        out.first_pixel.push_back(regions.first_pixel[c]);
    }
    out.labels = std::move(regions.labels);
    for (size_t i = 0; i < out.labels.size(); ++i) {
        if (out.labels[i] == kNoComponent) continue;
        out.labels[i] = index[out.labels[i]];
        if (out.labels[i] == kNoRegion) dark[i] = 0;
    }

    Components gaps = light_components(dark, width, height);
    std::vector<uint64_t> gap_areas = component_areas(gaps);
    std::vector<uint8_t> border = touches_border(gaps, width, height);
    std::vector<uint32_t> filled_by(gaps.count(), kNoRegion);
    for (uint32_t c = 0; c < gaps.count(); ++c) {
        if (border[c]) continue;
        uint32_t first = gaps.first_pixel[c];
        uint32_t around = out.labels[first - width];
        if (gap_areas[c] < min_area) {
            filled_by[c] = around;
            out.areas[around] += gap_areas[c];
        } else {
            out.holes.push_back({.region = around, .pixel = first});
        }
    }
    for (size_t i = 0; i < out.labels.size(); ++i) {
        uint32_t gap = gaps.labels[i];
        if (gap != kNoComponent && filled_by[gap] != kNoRegion) out.labels[i] = filled_by[gap];
    }
    return out;
}

}  // namespace cedar::trace
