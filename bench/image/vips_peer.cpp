/*
 * Resizes, decodes and encodes through libvips and hands back byte counts or plain byte vectors.
 * Pixels in memory are wrapped as a VipsImage, an operation is built on it, and compute() or a
 * save call then pulls the pixels through, because libvips works lazily. vips_start() has to
 * succeed before the other calls.
 */
#include "bench/image/vips_peer.h"

#include <vips/vips.h>

namespace cedar::bench {
namespace {

template <class Image>
VipsImage* wrap(const Image& image, int bands) {
    // libvips keeps a pointer to these pixels and makes no copy, so the source image must outlive
    // the wrapper and everything computed from it.
    return vips_image_new_from_memory(image.pixels.data(), image.pixels.size(), static_cast<int>(image.width),
                                      static_cast<int>(image.height), bands, VIPS_FORMAT_UCHAR);
}

// Consumes the caller's reference to the image. Writing to memory is what forces the whole
// pipeline to run.
size_t compute(VipsImage* image, std::vector<uint8_t>* kept = nullptr) {
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(image, &size);
    if (kept && pixels) kept->assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
    g_free(pixels);
    g_object_unref(image);
    return size;
}

std::vector<uint8_t> take(void* buffer, size_t size) {
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return bytes;
}

}  // namespace

bool vips_start(int threads) {
    if (VIPS_INIT("image_bench") != 0) return false;
    vips_concurrency_set(threads);
    vips_cache_set_max(0);  // every iteration does the work again
    return true;
}

size_t vips_resize_to(const RgbaImage& image, uint32_t width, uint32_t height, bool lanczos, bool exact,
                      std::vector<uint8_t>* kept) {
    VipsImage* in = wrap(image, 4);
    VipsImage* out = nullptr;
    // Each axis has its own scale: 6000 x 4000 to 1600 x 1067 gives 0.26667 across but 0.26675
    // down.
    const double h_scale = static_cast<double>(width) / image.width,
                 v_scale = static_cast<double>(height) / image.height;
    vips_resize(in, &out, h_scale, "vscale", v_scale, "kernel", lanczos ? VIPS_KERNEL_LANCZOS3 : VIPS_KERNEL_CUBIC,
                "gap", exact ? 0.0 : 2.0, nullptr);
    // The output holds its own reference to the input, so ours can go before the pixels are
    // computed.
    g_object_unref(in);
    return out ? compute(out, kept) : 0;
}

size_t vips_decode(const std::string& path, std::vector<uint8_t>* kept) {
    VipsImage* image = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!image) return 0;
    VipsImage* rgba = nullptr;
    // A three-band JPEG gains an alpha band here, giving four bytes a pixel.
    vips_addalpha(image, &rgba, nullptr);
    g_object_unref(image);
    return rgba ? compute(rgba, kept) : 0;
}

std::vector<uint8_t> vips_encode_jpeg(const RgbImage& image, int quality) {
    VipsImage* in = wrap(image, 3);
    void* buffer = nullptr;
    size_t size = 0;
    vips_jpegsave_buffer(in, &buffer, &size, "Q", quality, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE,
                         nullptr);
    g_object_unref(in);
    // A failed save leaves the buffer null and the size 0, which becomes an empty vector.
    return take(buffer, size);
}

std::vector<uint8_t> vips_encode_png(const RgbImage& image) {
    VipsImage* in = wrap(image, 3);
    void* buffer = nullptr;
    size_t size = 0;
    vips_pngsave_buffer(in, &buffer, &size, "compression", 1, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, "strip", TRUE,
                        nullptr);
    g_object_unref(in);
    return take(buffer, size);
}

}  // namespace cedar::bench
