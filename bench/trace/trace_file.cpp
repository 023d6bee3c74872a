// A bench-only program that traces one picture file into an SVG document, so the
// tracer can be timed as a whole process beside the potrace program:
//   trace_file <color|poster|bw> <low|medium|high> <threads> <picture> <document.svg>

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/image/image.h"
#include "engine/trace/trace.h"
#include "platform/allocation_policy.h"
#include "platform/files.h"

namespace {

using namespace cedar;

template <class Enum, size_t N>
std::optional<Enum> choice(std::string_view text, const std::string_view (&names)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (text == names[i]) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

Result<void> trace_file(const TraceRequest& request, const char* in, const char* out) {
    RgbaImage picture = TRY(load_image(in, false));
    std::string svg = TRY(trace_to_svg(picture, request));
    return write_file_atomic(out, svg);
}

}  // namespace

int main(int argc, char** argv) {
    cedar::set_allocation_policy();  // the heap the programs run with
    static constexpr std::string_view kModes[] = {"color", "poster", "bw"};
    static constexpr std::string_view kDetails[] = {"low", "medium", "high"};
    auto mode = argc == 6 ? choice<TraceMode>(argv[1], kModes) : std::nullopt;
    auto detail = argc == 6 ? choice<TraceDetail>(argv[2], kDetails) : std::nullopt;
    int threads = argc == 6 ? std::atoi(argv[3]) : 0;
    if (!mode || !detail || threads < 1) {
        std::fprintf(stderr,
                     "usage: trace_file <color|poster|bw> <low|medium|high> <threads> <picture> <document.svg>\n");
        return 2;
    }
    omp_set_num_threads(threads);
    auto done = trace_file({.mode = *mode, .detail = *detail, .smooth = true, .max_colors = {}}, argv[4], argv[5]);
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().to_string().c_str());
        return 1;
    }
    return 0;
}
