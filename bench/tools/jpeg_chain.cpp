/*
 * Takes a JPEG file through the operations of chain_ops() and returns the picture or its JPEG
 * bytes. A failed load, chain or encode ends the process with status 1, so callers receive only
 * finished results. When the libvips peer is built in, both sides' outputs are also written to
 * files, read back by one loader and compared.
 */
#include "bench/tools/jpeg_chain.h"

#include <cstdio>
#include <cstdlib>

#include "bench/tools/chain_ops.h"
#include "bench/tools/compare_pixels.h"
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
    // The result is a variant; an alternative other than a picture means there is nothing to
    // encode.
    if (!std::holds_alternative<RgbaImage>(result)) std::exit(1);
    return std::get<RgbaImage>(std::move(result));
}

std::vector<uint8_t> ours_chain_jpeg(const std::filesystem::path& jpeg, int quality) {
    Result<std::vector<uint8_t>> bytes = encode_jpeg(ours_chain_picture(jpeg), quality, 2);
    if (!bytes) std::exit(1);
    return std::move(*bytes);
}

#ifdef TOOLS_BENCH_HAVE_VIPS
namespace {

// Whether our trim of this picture cuts exactly its 40-pixel border, the box libvips is given.
bool trims_the_known_border(RgbaImage picture) {
    // Needs more than 80 pixels each way, as the subtraction is unsigned. A 4000 x 3000 picture
    // leaves 3920 x 2920.
    const uint32_t width = picture.width - 80, height = picture.height - 80;
    std::vector<uint8_t> inside;
    for (uint32_t y = 40; y < 40 + height; ++y) {
        // Skips 40 pixels of four bytes on each row; at width 4000 the first copy starts at byte
        // (40 x 4000 + 40) x 4 = 640160.
        const auto row = picture.pixels.begin() + (size_t{y} * picture.width + 40) * 4;
        inside.insert(inside.end(), row, row + size_t{width} * 4);
    }
    // The expected inside is copied out first, because the picture is moved from here.
    const RgbaImage trimmed = apply_trim(std::move(picture), Trim{});
    return trimmed.width == width && trimmed.height == height && trimmed.pixels == inside;
}

}  // namespace

void print_output_check(const std::filesystem::path& jpeg, int quality, const std::filesystem::path& scratch,
                        bool known_trim) {
    const std::filesystem::path ours_file = scratch / "ours-out.jpg", vips_file = scratch / "vips-out.jpg";
    (void)write_file(ours_file, ours_chain_jpeg(jpeg, quality));
    (void)write_file(vips_file, vips_chain_jpeg(jpeg, quality, known_trim));
    const Result<RgbaImage> ours = load_image(ours_file, false), peer = load_image(vips_file, false);
    if (!ours || !peer) {
        std::printf("check: an output did not decode\n");
        return;
    }
    std::printf("check: ours %ux%u, libvips %ux%u", ours->width, ours->height, peer->width, peer->height);
    // compare_pixels() indexes both vectors by the first one's length, so the sizes must match.
    if (ours->width == peer->width && ours->height == peer->height) {
        std::printf(", ");
        print_difference(compare_pixels(ours->pixels, peer->pixels));
    }
    if (known_trim) {
        // The trim is checked on the decoded input, since both outputs are already trimmed and
        // resized.
        const Result<RgbaImage> input = load_image(jpeg, false);
        std::printf("; our trim box %s the given one", input && trims_the_known_border(*input) ? "is" : "is NOT");
    }
    std::printf("\n");
}
#endif

}  // namespace cedar::bench
