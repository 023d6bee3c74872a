#include "bench/tools/jpeg_chain.h"

#include <cstdio>
#include <cstdlib>

#include "bench/tools/chain_ops.h"
#include "bench/tools/peers.h"
#include "engine/image/image.h"
#include "engine/tools/tools.h"
#include "platform/files.h"

namespace cedar::bench {

RgbaImage ours_chain_picture(const std::filesystem::path& jpeg) {
    static const std::vector<Op> ops = chain_ops();
    ToolsContext context;
    Result<RgbaImage> input = load_image(jpeg, false);
    if (!input) std::exit(1);
    ToolsRunResult result = apply_tool_ops(std::move(*input), ops, context);
    if (!std::holds_alternative<RgbaImage>(result)) std::exit(1);
    return std::get<RgbaImage>(std::move(result));
}

std::vector<uint8_t> ours_chain_jpeg(const std::filesystem::path& jpeg, int quality) {
    Result<std::vector<uint8_t>> bytes = encode_jpeg(ours_chain_picture(jpeg), quality, 2);
    if (!bytes) std::exit(1);
    return std::move(*bytes);
}

#ifdef TOOLS_BENCH_HAVE_VIPS
void print_output_check(const std::filesystem::path& jpeg, int quality, const std::filesystem::path& scratch) {
    const std::filesystem::path ours_file = scratch / "ours-out.jpg", vips_file = scratch / "vips-out.jpg";
    (void)write_file(ours_file, ours_chain_jpeg(jpeg, quality));
    (void)write_file(vips_file, vips_chain_jpeg(jpeg, quality));
    const Result<RgbaImage> ours = load_image(ours_file, false), peer = load_image(vips_file, false);
    if (!ours || !peer) {
        std::printf("check: an output did not decode\n");
        return;
    }
    const bool same_size = ours->width == peer->width && ours->height == peer->height;
    double difference = 0;
    for (size_t i = 0; same_size && i < ours->pixels.size(); ++i) difference += std::abs(ours->pixels[i] - peer->pixels[i]);
    std::printf("check: ours %ux%u, libvips %ux%u, mean difference %.2f of 255\n", ours->width, ours->height,
                peer->width, peer->height, same_size ? difference / double(ours->pixels.size()) : -1.0);
}
#endif

}  // namespace cedar::bench
