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
    return label_components(width, height, false, [&](uint32_t a, uint32_t b) { return dark[a] && dark[b]; });
}

Components light_components(const std::vector<uint8_t>& dark, uint32_t width, uint32_t height) {
    return label_components(width, height, true, [&](uint32_t a, uint32_t b) { return !dark[a] && !dark[b]; });
}

std::vector<uint64_t> component_areas(const Components& components) {
    std::vector<uint64_t> areas(components.count(), 0);
    for (uint32_t label : components.labels) areas[label] += 1;
    return areas;
}

std::vector<uint8_t> touches_border(const Components& components, uint32_t width, uint32_t height) {
    std::vector<uint8_t> touches(components.count(), 0);
    for (uint32_t x = 0; x < width; ++x) {
        touches[components.labels[x]] = 1;
        touches[components.labels[size_t{height - 1} * width + x]] = 1;
    }
    for (uint32_t y = 0; y < height; ++y) {
        touches[components.labels[size_t{y} * width]] = 1;
        touches[components.labels[size_t{y} * width + width - 1]] = 1;
    }
    return touches;
}

// Pixels of components that `flip` selects change side.
template <class Flip>
void flip_components(std::vector<uint8_t>& dark, const Components& components, Flip flip) {
    std::vector<uint8_t> flips(components.count());
    for (uint32_t c = 0; c < components.count(); ++c) flips[c] = flip(c);
    for (size_t i = 0; i < dark.size(); ++i) {
        if (flips[components.labels[i]]) dark[i] = !dark[i];
    }
}

}  // namespace

Segmentation segment_binary(const RgbaImage& image, const BinarySegmentation& settings) {
    uint32_t width = image.width, height = image.height;
    std::vector<uint8_t> dark = dark_pixels(image, settings.threshold);
    uint64_t min_area = settings.min_region_area;
    {
        Components specks = dark_components(dark, width, height);
        std::vector<uint64_t> areas = component_areas(specks);
        flip_components(dark, specks, [&](uint32_t c) {
            return dark[specks.first_pixel[c]] && areas[c] < min_area;
        });
    }
    {
        Components gaps = light_components(dark, width, height);
        std::vector<uint64_t> areas = component_areas(gaps);
        std::vector<uint8_t> border = touches_border(gaps, width, height);
        flip_components(dark, gaps, [&](uint32_t c) {
            return !dark[gaps.first_pixel[c]] && !border[c] && areas[c] < min_area;
        });
    }
    Components regions = dark_components(dark, width, height);
    Segmentation out;
    out.width = width;
    out.height = height;
    std::vector<uint32_t> index(regions.count(), kNoRegion);
    for (uint32_t c = 0; c < regions.count(); ++c) {
        if (!dark[regions.first_pixel[c]]) continue;
        index[c] = out.region_count();
        out.colors.push_back({0, 0, 0});
        out.first_pixel.push_back(regions.first_pixel[c]);
    }
    std::vector<uint64_t> areas = component_areas(regions);
    for (uint32_t c = 0; c < regions.count(); ++c) {
        if (index[c] != kNoRegion) out.areas.push_back(areas[c]);
    }
    out.labels = std::move(regions.labels);
    for (uint32_t& label : out.labels) label = index[label];

    Components gaps = light_components(dark, width, height);
    std::vector<uint8_t> border = touches_border(gaps, width, height);
    for (uint32_t c = 0; c < gaps.count(); ++c) {
        uint32_t first = gaps.first_pixel[c];
        if (dark[first] || border[c]) continue;
        out.holes.push_back({.region = out.labels[first - width], .pixel = first});
    }
    return out;
}

}  // namespace cedar::trace
