// The SVG branch of the writer: the trace image prepared as the tracer expects it.

#include "engine/image/image.h"
#include "engine/tools/compositing.h"
#include "engine/tools/write_output_encoders.h"
#include "engine/trace/trace.h"

namespace cedar::output_encoders {

Result<std::string> encode_svg(const RgbaImage& image, const VectorOpts& vector) {
    const TraceSize size = trace_size(image.width, image.height);
    const RgbaImage* source = &image;
    RgbaImage resized;
    // An empty image goes to the tracer as it is, which refuses it as such.
    if (image.width != 0 && image.height != 0 && size != TraceSize{image.width, image.height}) {
        resized = TRY(resize_image(image, size.width, size.height, ResizeFilter::Lanczos3));
        source = &resized;
    }
    const TraceRequest request{static_cast<TraceMode>(vector.mode), static_cast<TraceDetail>(vector.detail),
                               vector.smooth, vector.maxColors};
    return trace_to_svg(flatten_onto(*source, kWhite), request);
}

}  // namespace cedar::output_encoders
