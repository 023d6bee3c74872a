#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/trace/components.h"
#include "engine/trace/region_graph.h"
#include "engine/trace/segmentation.h"

namespace cedar::trace {

// A photograph has about as many regions of one exact colour as it has pixels, and
// the graph of those regions costs many times the picture. So similar neighbours are
// first merged strip by strip, a strip's graph living only while its strip is worked
// on, and the whole picture's graph is built over the far fewer merged regions (its
// neighbour lists strip by strip, in parallel): it takes the regions cut by strip
// borders back together, then removes small regions.

namespace {

// About this many pixels per strip: a strip's graph stays a few MiB, and strip
// borders cut few regions.
constexpr size_t kStripPixels = size_t{1} << 16;

// Strips merge only neighbours closer than this share of the layer difference. Merging
// further inside a strip lets its regions drift apart from those across its borders,
// and straight seams would show along them.
constexpr double kStripDifferenceShare = 7.0 / 16;

uint32_t load_pixel(const uint8_t* rgba, size_t i) {
    uint32_t value;
    std::memcpy(&value, rgba + i * 4, 4);
    return value;
}

// The bits of R, G and B that colour comparison looks at, as a mask over a pixel
// loaded in memory order; alpha is never compared.
uint32_t channel_mask(uint32_t precision_loss) {
    uint8_t keep = static_cast<uint8_t>(0xFF << std::min(precision_loss, 8u));
    uint8_t bytes[4] = {keep, keep, keep, 0};
    uint32_t mask;
    std::memcpy(&mask, bytes, 4);
    return mask;
}

// Labels the pixels of rows [y0, y0 + rows) with the strip's own regions: pixels of
// equal colour (low bits ignored) with close neighbours merged, numbered from 0 by
// first pixel. Returns how many there are.
uint32_t segment_strip(const RgbaImage& image, uint32_t y0, uint32_t rows, const ColorClustering& settings,
                       std::span<uint32_t> labels) {
    const uint8_t* rgba = image.pixels.data() + size_t{y0} * image.width * 4;
    uint32_t mask = channel_mask(settings.color_precision_loss);
    auto every_pixel = [](uint32_t) { return true; };
    Components fine = label_components(image.width, rows, false, every_pixel, [&](uint32_t a, uint32_t b) {
        return ((load_pixel(rgba, a) ^ load_pixel(rgba, b)) & mask) == 0;
    });
    fine.write_labels(labels, image.width);
    uint32_t count = fine.count();
    fine = {};  // the graph needs only the labels
    RegionGraph graph(labels, count, rgba, image.width, rows, rows, false);
    graph.merge_similar(settings.layer_difference * kStripDifferenceShare);
    RegionGraph::Numbering merged = graph.number_merged();
    for (uint32_t& label : labels) label = merged.of_region[label];
    return static_cast<uint32_t>(merged.roots.size());
}

uint32_t strip_rows(const RgbaImage& image) {
    return static_cast<uint32_t>(std::clamp<size_t>(kStripPixels / image.width, 1, image.height));
}

// Labels every pixel with its strip's regions, numbered across the picture by first
// pixel in scan order (strips follow each other, and each numbers by first pixel).
// Returns how many regions there are.
uint32_t segment_strips(const RgbaImage& image, const ColorClustering& settings, std::span<uint32_t> labels) {
    uint32_t rows_per_strip = strip_rows(image);
    uint32_t strips = (image.height + rows_per_strip - 1) / rows_per_strip;
    std::vector<uint32_t> first_of_strip(size_t{strips} + 1, 0);
#pragma omp parallel for schedule(dynamic, 1) if (strips > 1)
    for (uint32_t s = 0; s < strips; ++s) {
        uint32_t y0 = s * rows_per_strip, rows = std::min(rows_per_strip, image.height - y0);
        std::span<uint32_t> strip(labels.data() + size_t{y0} * image.width, size_t{rows} * image.width);
        first_of_strip[s + 1] = segment_strip(image, y0, rows, settings, strip);
    }
    std::partial_sum(first_of_strip.begin(), first_of_strip.end(), first_of_strip.begin());
#pragma omp parallel for schedule(static) if (strips > 1)
    for (uint32_t s = 0; s < strips; ++s) {
        size_t begin = size_t{s} * rows_per_strip * image.width;
        size_t end = std::min(labels.size(), begin + size_t{rows_per_strip} * image.width);
        for (size_t i = begin; i < end; ++i) labels[i] += first_of_strip[s];
    }
    return first_of_strip[strips];
}

// Regions are numbered by first pixel, so a pixel is the first of its region when its
// label is larger than every label before it. Each chunk of pixels takes the largest
// label before it from the maxima of the chunks before, then finds its first pixels.
std::vector<uint32_t> first_pixels(std::span<const uint32_t> labels, uint32_t regions) {
    constexpr size_t kChunks = 64;
    auto chunk_begin = [&](size_t chunk) { return labels.size() * chunk / kChunks; };
    std::vector<int64_t> largest_before(kChunks + 1, -1);
#pragma omp parallel for schedule(static) if (labels.size() > 65536)
    for (size_t chunk = 0; chunk < kChunks; ++chunk) {
        int64_t largest = -1;
        for (size_t i = chunk_begin(chunk); i < chunk_begin(chunk + 1); ++i) {
            largest = std::max<int64_t>(largest, labels[i]);
        }
        largest_before[chunk + 1] = largest;
    }
    for (size_t chunk = 1; chunk <= kChunks; ++chunk) {
        largest_before[chunk] = std::max(largest_before[chunk], largest_before[chunk - 1]);
    }
    std::vector<uint32_t> first(regions);
#pragma omp parallel for schedule(static) if (labels.size() > 65536)
    for (size_t chunk = 0; chunk < kChunks; ++chunk) {
        int64_t largest = largest_before[chunk];
        for (size_t i = chunk_begin(chunk); i < chunk_begin(chunk + 1); ++i) {
            if (labels[i] > largest) first[labels[i]] = static_cast<uint32_t>(i), largest = labels[i];
        }
    }
    return first;
}

}  // namespace

Segmentation segment_colors(const RgbaImage& image, const ColorClustering& settings) {
    Segmentation out;
    out.width = image.width;
    out.height = image.height;
    out.labels.resize(size_t{image.width} * image.height);
    uint32_t count = segment_strips(image, settings, out.labels);
    std::vector<uint32_t> of_region;
    {
        // Every region of the strips lies in its strip, so the graph is built strip by strip.
        RegionGraph graph(out.labels, count, image.pixels.data(), image.width, image.height, strip_rows(image), true);
        graph.merge_similar(settings.layer_difference);
        graph.merge_small(settings.min_region_area);
        RegionGraph::Numbering merged = graph.number_merged();
        for (uint32_t root : merged.roots) {
            auto color = graph.mean_color(root);
            out.colors.push_back({color[0], color[1], color[2]});
            out.areas.push_back(graph.area(root));
        }
        of_region = std::move(merged.of_region);
    }
#pragma omp parallel for schedule(static) if (out.labels.size() > 65536)
    for (size_t i = 0; i < out.labels.size(); ++i) out.labels[i] = of_region[out.labels[i]];
    out.first_pixel = first_pixels(out.labels, out.region_count());
    return out;
}

}  // namespace cedar::trace
