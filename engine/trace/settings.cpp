/*
 * Turns a trace request into the settings the tracer runs on. The mode picks how the picture is
 * segmented, the detail level sets how small a region may be and how finely colours are told
 * apart, and the smooth flag chooses splines or polygons.
 */
#include <numbers>

#include "engine/trace/trace.h"

namespace cedar {

namespace {

struct DetailValues {
    uint32_t min_region_area;
    uint32_t color_precision_loss;
};

DetailValues detail_values(TraceDetail detail) {
    switch (detail) {
        case TraceDetail::low: return {64, 3};
        case TraceDetail::medium: return {16, 2};
        case TraceDetail::high: return {4, 1};
    }
    // Reached only by a value outside the named levels, such as a cast integer, which is treated
    // as medium.
    return {16, 2};
}

}  // namespace

TraceSettings trace_settings(const TraceRequest& request) {
    constexpr double pi = std::numbers::pi;
    DetailValues detail = detail_values(request.detail);
    TraceSettings settings;
    if (request.mode == TraceMode::bw) {
        // Only the area limit of the detail level matters here; its colour precision loss goes
        // unused.
        settings.segmentation = BinarySegmentation{
            .threshold = 128, .min_region_area = detail.min_region_area, .diagonal_joining = false};
    } else {
        // `poster` is traced exactly like `color`.
        settings.segmentation = ColorClustering{.min_region_area = detail.min_region_area,
                                                .color_precision_loss = detail.color_precision_loss,
                                                .layer_difference = 16};
    }
    // A limit of 0 or 1 is dropped without an error, as if none had been given.
    if (request.max_colors && *request.max_colors >= 2) {
        settings.palette = PaletteReduction{.max_colors = *request.max_colors};
    }
    if (request.smooth) {
        // Angles are in radians: 60 degrees for corners, 45 for splicing.
        settings.fitting = SplineFitting{.corner_threshold = pi / 3,
                                         .length_threshold = 4.0,
                                         .max_iterations = 10,
                                         .splice_threshold = pi / 4};
    } else {
        settings.fitting = PolygonFitting{};
    }
    return settings;
}

}  // namespace cedar
