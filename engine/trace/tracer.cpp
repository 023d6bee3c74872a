#include <algorithm>
#include <numeric>

#include "engine/trace/contours.h"
#include "engine/trace/curves.h"
#include "engine/trace/palette.h"
#include "engine/trace/path_stages.h"
#include "engine/trace/polygon.h"
#include "engine/trace/segmentation.h"
#include "engine/trace/trace.h"

namespace cedar {

// Loops run in parallel only over enough work: for a small picture, waking a team of
// threads costs more than the tracing itself.

namespace {

using trace::Contour;
using trace::Segmentation;

std::unexpected<VectorizeError> trace_error(VectorizeError::Kind kind, std::string text = {}) {
    return std::unexpected(VectorizeError{.kind = kind, .text = std::move(text)});
}

// Colour regions cover the picture and every one is drawn, so a region can be drawn
// whole, holes filled, when whatever lies in its holes comes later. Ordering by the
// area inside the outline guarantees that (an enclosing outline is always larger), and
// the edge between a region and one inside it is then traced once. The outlines
// are traced here only for their areas: keeping them all would cost more memory than
// tracing them again.
std::vector<uint32_t> drawing_order(const Segmentation& segmentation, bool by_outline_area) {
    std::vector<uint32_t> order(segmentation.region_count());
    std::iota(order.begin(), order.end(), 0u);
    if (!by_outline_area) return order;
    std::vector<int64_t> area(order.size());
#pragma omp parallel for schedule(dynamic, 64) if (area.size() > 256)
    for (size_t r = 0; r < area.size(); ++r) area[r] = trace::enclosed_area(trace::trace_outline(segmentation, uint32_t(r)));
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return area[a] > area[b]; });
    return order;
}

SubPath fitted_subpath(const Contour& contour, const std::vector<uint8_t>* reach_under, const TraceSettings& settings) {
    trace::Polygon polygon = trace::fit_polygon(contour, reach_under);
    SubPath subpath = std::holds_alternative<SplineFitting>(settings.fitting)
                          ? trace::spline_path(polygon, std::get<SplineFitting>(settings.fitting))
                          : trace::polygon_path(polygon);
    trace::round_coordinates(subpath);
    trace::remove_redundant_line_points(subpath);
    return subpath;
}

// The sub-paths of every region: its outline and its holes, fitted. Colour shapes reach
// under the shapes drawn after them (see fit_polygon); in black and white nothing is
// drawn over anything.
std::vector<std::vector<SubPath>> fit_regions(const Segmentation& segmentation, const std::vector<uint32_t>& order,
                                              const TraceSettings& settings) {
    uint32_t regions = segmentation.region_count();
    std::vector<std::vector<uint32_t>> holes(regions);
    for (uint32_t h = 0; h < segmentation.holes.size(); ++h) holes[segmentation.holes[h].region].push_back(h);
    std::vector<uint32_t> rank(regions);
    for (uint32_t position = 0; position < regions; ++position) rank[order[position]] = position;
    bool reach_under = std::holds_alternative<ColorClustering>(settings.segmentation);
    std::vector<std::vector<SubPath>> fitted(regions);
#pragma omp parallel for schedule(dynamic, 8) if (regions > 64)
    for (uint32_t r = 0; r < regions; ++r) {
        Contour outline = trace::trace_outline(segmentation, r);
        std::vector<uint8_t> later;
        if (reach_under) later = trace::later_outside(segmentation, outline, rank, r);
        fitted[r].push_back(fitted_subpath(outline, reach_under ? &later : nullptr, settings));
        for (uint32_t h : holes[r]) {
            fitted[r].push_back(fitted_subpath(trace::trace_hole(segmentation, segmentation.holes[h]), nullptr, settings));
        }
        std::erase_if(fitted[r], [](const SubPath& s) { return s.empty(); });
    }
    return fitted;
}

Segmentation segment(const RgbaImage& image, const TraceSettings& settings) {
    if (auto* colors = std::get_if<ColorClustering>(&settings.segmentation)) return trace::segment_colors(image, *colors);
    return trace::segment_binary(image, std::get<BinarySegmentation>(settings.segmentation));
}

}  // namespace

std::expected<TracedDrawing, VectorizeError> trace_image(const RgbaImage& image, const TraceSettings& settings) {
    using Kind = VectorizeError::Kind;
    if (image.width == 0 || image.height == 0) return trace_error(Kind::EmptyImage);
    if (image.pixels.size() != uint64_t{image.width} * image.height * 4) {
        return trace_error(Kind::Other, "pixel buffer does not match the picture size");
    }
    if (uint64_t{image.width} * image.height > trace::kMaxTracePixels) {
        return trace_error(Kind::Unsupported, "picture larger than 16777216 pixels");
    }
    auto* binary = std::get_if<BinarySegmentation>(&settings.segmentation);
    if (binary && binary->diagonal_joining) return trace_error(Kind::Unsupported, "diagonal joining");

    Segmentation segmentation = segment(image, settings);
    std::vector<uint32_t> order = drawing_order(segmentation, binary == nullptr);
    std::vector<Rgb> colors = segmentation.colors;
    if (settings.palette) colors = trace::reduce_palette(colors, segmentation.areas, settings.palette->max_colors);

    std::vector<std::vector<SubPath>> fitted = fit_regions(segmentation, order, settings);
    segmentation = {};

    TracedDrawing drawing{.width = image.width, .height = image.height, .shapes = {}};
    for (uint32_t r : order) {
        if (fitted[r].empty()) continue;
        // After palette reduction, neighbours in drawing order that share a colour
        // become one shape.
        if (settings.palette && !drawing.shapes.empty() && drawing.shapes.back().fill == colors[r]) {
            auto& subpaths = drawing.shapes.back().subpaths;
            std::move(fitted[r].begin(), fitted[r].end(), std::back_inserter(subpaths));
            continue;
        }
        drawing.shapes.push_back({.fill = colors[r], .subpaths = std::move(fitted[r])});
    }
    return drawing;
}

}  // namespace cedar
