/*
 * Writes a traced drawing as an SVG document, one filled path per shape in drawing order, so later
 * shapes paint over earlier ones. Path data is made first, in parallel, and then joined on one
 * thread; the wrapper that starts from pixels traces them and passes a failure on with a prefix.
 */
#include <cstdio>

#include "engine/trace/path_text.h"
#include "engine/trace/trace.h"

namespace cedar {

namespace {

constexpr const char* kGenerator = "Cedarlume Trace 1.0";

std::string fill_text(Rgb color) {
    // Seven characters and the terminator fill the buffer exactly: 255, 128, 0 gives #FF8000.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.r, color.g, color.b);
    return text;
}

}  // namespace

std::string svg_document(const TracedDrawing& drawing) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<!-- Generator: ";
    text += kGenerator;
    text += " -->\n";
    text += "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            std::to_string(drawing.width) + "\" height=\"" + std::to_string(drawing.height) + "\">\n";
    // Path data is the bulk of the document; shapes are written independently.
    std::vector<std::string> data(drawing.shapes.size());
#pragma omp parallel for schedule(dynamic, 16) if (data.size() > 64)
    // Each pass writes only its own element, so the schedule cannot change the output.
    for (size_t i = 0; i < data.size(); ++i) data[i] = trace::path_data(drawing.shapes[i].subpaths);
    // The document is sized once: growing it step by step would copy it again and again.
    size_t size = text.size() + 16;
    // The fixed text around one path takes 28 bytes, so 32 covers it.
    for (const std::string& d : data) size += d.size() + 32;
    text.reserve(size);
    for (size_t i = 0; i < data.size(); ++i) {
        const TracedShape& shape = drawing.shapes[i];
        // Skipping here, not earlier, keeps data and shapes paired by index.
        if (data[i].empty()) continue;
        text += "<path d=\"";
        text += data[i];
        text += "\" fill=\"";
        text += fill_text(shape.fill);
        text += "\"/>\n";
    }
    text += "</svg>\n";
    return text;
}

Result<std::string> trace_to_svg(const RgbaImage& trace_image_pixels, const TraceRequest& request) {
    auto drawing = trace_image(trace_image_pixels, trace_settings(request));
    if (!drawing) return fail("vectorize: " + drawing.error().debug_text());
    return svg_document(*drawing);
}

}  // namespace cedar
