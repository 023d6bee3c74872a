#include <cstring>

#include "engine/trace/components.h"
#include "engine/trace/region_graph.h"
#include "engine/trace/segmentation.h"

namespace cedar::trace {

namespace {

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

}  // namespace

Segmentation segment_colors(const RgbaImage& image, const ColorClustering& settings) {
    const uint8_t* rgba = image.pixels.data();
    uint32_t mask = channel_mask(settings.color_precision_loss);
    auto every_pixel = [](uint32_t) { return true; };
    Components fine = label_components(image.width, image.height, false, every_pixel, [&](uint32_t a, uint32_t b) {
        return ((load_pixel(rgba, a) ^ load_pixel(rgba, b)) & mask) == 0;
    });
    std::vector<uint32_t> labels = fine.pixel_labels(image.width, image.height);
    std::vector<Run>().swap(fine.runs);  // only the first pixels are needed from here on
    std::vector<uint32_t>().swap(fine.run_label);
    std::vector<uint64_t>().swap(fine.areas);
    RegionGraph graph(labels, fine.count(), rgba, image.width, image.height);
    graph.merge_similar(settings.layer_difference);
    graph.merge_small(settings.min_region_area);

    // Final regions numbered by their first pixel in scan order.
    Segmentation out;
    out.width = image.width;
    out.height = image.height;
    std::vector<uint32_t> index_of_root(fine.count(), kNoRegion);
    for (uint32_t fine_region = 0; fine_region < fine.count(); ++fine_region) {
        uint32_t root = graph.find(fine_region);
        if (index_of_root[root] != kNoRegion) continue;
        index_of_root[root] = out.region_count();
        auto color = graph.mean_color(root);
        out.colors.push_back({color[0], color[1], color[2]});
        out.areas.push_back(graph.area(root));
        out.first_pixel.push_back(fine.first_pixel[fine_region]);
    }
    std::vector<uint32_t> final_of_fine(fine.count());
    for (uint32_t r = 0; r < fine.count(); ++r) final_of_fine[r] = index_of_root[graph.find(r)];
    out.labels = std::move(labels);
#pragma omp parallel for schedule(static) if (out.labels.size() > 65536)
    for (size_t i = 0; i < out.labels.size(); ++i) out.labels[i] = final_of_fine[out.labels[i]];
    return out;
}

}  // namespace cedar::trace
