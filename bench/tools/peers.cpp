#include "bench/tools/peers.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>

#ifdef TOOLS_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

extern char** environ;

namespace cedar::bench {

bool run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double self_peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

#ifdef TOOLS_BENCH_HAVE_VIPS
namespace {

// Each step replaces `image`, releasing the one before.
void step(VipsImage*& image, VipsImage* next) {
    g_object_unref(image);
    image = next;
}

}  // namespace

int vips_chain(const RgbaImage& source, bool known_trim) {
    VipsImage* image = vips_image_new_from_memory(source.pixels.data(), source.pixels.size(), int(source.width),
                                                  int(source.height), 4, VIPS_FORMAT_UCHAR);
    int left = 40, top = 40, width = int(source.width) - 80, height = int(source.height) - 80;
    if (!known_trim) vips_find_trim(image, &left, &top, &width, &height, "threshold", 12.0, nullptr);
    VipsImage* next = nullptr;
    vips_crop(image, &next, left, top, width, height, nullptr);
    step(image, next);
    const double scale = std::min(1600.0 / width, 1600.0 / height);
    vips_resize(image, &next, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    step(image, next);
    // Saturation 1.1 about the BT.601 luma, then contrast 1.1 about 128 plus brightness 10.
    const double s = 1.1, wr = 0.299, wg = 0.587, wb = 0.114;
    double recomb[16] = {wr + s * (1 - wr), wg * (1 - s),     wb * (1 - s),     0,
                         wr * (1 - s),     wg + s * (1 - wg), wb * (1 - s),     0,
                         wr * (1 - s),     wg * (1 - s),     wb + s * (1 - wb), 0,
                         0,                0,                0,                1};
    VipsImage* matrix = vips_image_new_matrix_from_array(4, 4, recomb, 16);
    vips_recomb(image, &next, matrix, nullptr);
    g_object_unref(matrix);
    step(image, next);
    double a[4] = {1.1, 1.1, 1.1, 1.0}, b[4] = {128 - 128 * 1.1 + 10, 128 - 128 * 1.1 + 10, 128 - 128 * 1.1 + 10, 0};
    vips_linear(image, &next, a, b, 4, nullptr);
    step(image, next);
    const double k = 0.5;
    double mask[9];
    std::fill_n(mask, 9, -k / 9);
    mask[4] = 1 + k - k / 9;
    VipsImage* kernel = vips_image_new_matrix_from_array(3, 3, mask, 9);
    vips_conv(image, &next, kernel, "precision", VIPS_PRECISION_FLOAT, nullptr);
    g_object_unref(kernel);
    step(image, next);
    vips_cast(image, &next, VIPS_FORMAT_UCHAR, nullptr);
    step(image, next);
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(image, &size);
    const int result_width = vips_image_get_width(image);
    g_free(pixels);
    g_object_unref(image);
    return result_width;
}
#endif

}  // namespace cedar::bench
