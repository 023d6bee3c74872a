#pragma once
// Raster-to-SVG tracing: an opaque RGBA picture becomes filled vector shapes and an
// SVG 1.1 document. The one public header of engine_trace.
//
// The SVG output branch resamples the picture to `trace_size` (Lanczos3) when a side
// exceeds 2048, flattens it onto opaque white, and hands it to `trace_to_svg`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "engine/image/image_types.h"

namespace cedar {

// ---- What the output options ask for --------------------------------------------------
// Same values in the same order as the tools' vector options, so the caller converts
// each enumeration by its ordinal.

enum class TraceMode : uint8_t { color, poster, bw };
enum class TraceDetail : uint8_t { low, medium, high };

struct TraceRequest {
    TraceMode mode = TraceMode::poster;
    TraceDetail detail = TraceDetail::medium;
    bool smooth = true;
    std::optional<uint64_t> max_colors;
};

// ---- The settings the tracer runs with ------------------------------------------------

struct ColorClustering {
    uint32_t min_region_area = 0;      // pixels
    uint32_t color_precision_loss = 0; // low bits of each channel ignored when comparing
    uint32_t layer_difference = 0;     // colour distance that separates nested layers
};

struct BinarySegmentation {
    uint32_t threshold = 0;  // a pixel is foreground when (R + G + B) / 3 is below it
    uint32_t min_region_area = 0;
    bool diagonal_joining = false;
};

// Reduce to at most `max_colors` colours, then merge runs of same-coloured regions.
struct PaletteReduction {
    uint64_t max_colors = 0;
};

struct SplineFitting {
    double corner_threshold = 0;  // radians
    double length_threshold = 0;  // pixels
    uint32_t max_iterations = 0;
    double splice_threshold = 0;  // radians
};

struct PolygonFitting {};

// The path stages (coordinates rounded to two decimals, redundant line points removed)
// and the path text options (two decimals, relative commands on, shorthands off) are
// the same for every request, so they are not settings.
struct TraceSettings {
    std::variant<ColorClustering, BinarySegmentation> segmentation;
    std::optional<PaletteReduction> palette;
    std::variant<SplineFitting, PolygonFitting> fitting;
};

// The fixed mapping from the output options to the tracer's settings.
TraceSettings trace_settings(const TraceRequest& request);

// ---- Traced shapes ----------------------------------------------------------------------

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct PathCommand {
    enum class Kind : uint8_t { move_to, line_to, cubic_to, close };
    Kind kind = Kind::close;
    Point p[3];  // move_to / line_to: p[0]; cubic_to: two control points, then the end
};

using SubPath = std::vector<PathCommand>;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct TracedShape {
    Rgb fill;
    std::vector<SubPath> subpaths;
};

// Shapes in drawing order: later ones lie over earlier ones.
struct TracedDrawing {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<TracedShape> shapes;
};

struct VectorizeError {
    enum class Kind : uint8_t { EmptyImage, NoKeyColor, Unsupported, Cancelled, Other };
    Kind kind = Kind::Other;
    std::string text;  // for Unsupported and Other

    // "EmptyImage", or "Other(\"text\")" with the text in quoted, escaped form.
    std::string debug_text() const;
};

// ---- Entry points -----------------------------------------------------------------------

// The largest side of a trace image.
inline constexpr uint32_t kTraceMaxSide = 2048;

struct TraceSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const TraceSize&) const = default;
};

// The size a picture is traced at: its own when neither side exceeds 2048, otherwise
// scaled (single precision, halves away from zero, at least 1) so the long side is 2048.
TraceSize trace_size(uint32_t width, uint32_t height);

// Traces an opaque picture (alpha is ignored) into shapes with the given settings.
std::expected<TracedDrawing, VectorizeError> trace_image(const RgbaImage& image, const TraceSettings& settings);

// The SVG document text of a drawing, byte for byte.
std::string svg_document(const TracedDrawing& drawing);

// Settings from the request, tracing, document: the SVG text of an opaque trace image.
// A tracer failure is the single message "vectorize: {debug text}".
Result<std::string> trace_to_svg(const RgbaImage& trace_image, const TraceRequest& request);

}  // namespace cedar
