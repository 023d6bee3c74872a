/*
 * Starts peer programs as child processes and, when built with libvips, runs the picture chain in
 * this process through it. Both ways of starting a child share the argument conversion and the
 * exit check, and differ in whether standard output goes through a pipe. The libvips part builds
 * one lazy pipeline, handing a single owned image reference from step to step; the pixels are
 * computed when an entry point writes the result to memory or to JPEG bytes.
 */
#include "bench/tools/peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#ifdef TOOLS_BENCH_HAVE_VIPS
#include <vips/vips.h>
#endif

extern char** environ;

namespace cedar::bench {

namespace {

// The pointers borrow the strings' storage, so `argv` must outlive the spawn call that uses them.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

// Waiting also reaps the child. Death by a signal counts as failure, as does a nonzero exit code.
bool ended_well(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void restart_with_quiet_openmp(char** argv) {
    // This test also ends the restart: the second start finds the variable set and returns.
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    ::setenv("OMP_WAIT_POLICY", "passive", 0);
    ::execv("/proc/self/exe", argv);
    std::exit(1);
}

bool run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args = c_args(argv);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    return ended_well(pid);
}

std::optional<std::string> program_output(const std::vector<std::string>& argv) {
    std::vector<char*> args = c_args(argv);
    int fds[2];
    // The child keeps only the duplicate on its standard output, since dup2 clears close-on-exec
    // there and both original ends close at exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string said;
    char buffer[4096];
    // Read until end of file before waiting, or a child that fills the pipe would block forever.
    // End of file comes only because the parent has closed its own write end.
    for (ssize_t n; spawned && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    ::close(fds[0]);
    if (!spawned || !ended_well(pid)) return std::nullopt;
    return said;
}

double self_peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return usage.ru_maxrss / 1024.0;
}

#ifdef TOOLS_BENCH_HAVE_VIPS
namespace {

// Each step replaces `image`, releasing the one before.
void step(VipsImage*& image, VipsImage* next) {
    // The next image holds its own reference to its input, so dropping ours keeps the pipeline
    // intact.
    g_object_unref(image);
    image = next;
}

// Saturation 1.1 about the BT.601 luma, then contrast 1.1 about 128 plus brightness 10,
// on the colour bands of an RGB or RGBA picture.
void vips_adjust(VipsImage*& image) {
    const int bands = vips_image_get_bands(image);
    const double s = 1.1, luma[3] = {0.299, 0.587, 0.114};
    std::vector<double> recomb(size_t(bands * bands), 0.0);
    // Each colour row sums to 1, so greys stay unchanged: row 0 is 1.0701, -0.0587, -0.0114. Alpha
    // passes through.
    for (int row = 0; row < bands; ++row)
        for (int col = 0; col < bands; ++col)
            recomb[size_t(row * bands + col)] = row == 3 || col == 3 ? double(row == col)
                                                                     : luma[col] * (1 - s) + (row == col ? s : 0);
    VipsImage* matrix = vips_image_new_matrix_from_array(bands, bands, recomb.data(), bands * bands);
    VipsImage* next = nullptr;
    vips_recomb(image, &next, matrix, nullptr);
    g_object_unref(matrix);
    step(image, next);
    // The colour offset is -2.8, so 128 becomes 138.
    double a[4] = {1.1, 1.1, 1.1, 1.0}, b[4] = {128 - 128 * 1.1 + 10, 128 - 128 * 1.1 + 10, 128 - 128 * 1.1 + 10, 0};
    vips_linear(image, &next, a, b, bands, nullptr);
    step(image, next);
}

// trim, fit into 1600 x 1600, adjust, then a 3 x 3 unsharp convolution back to 8 bits;
// takes `image` over and answers the lazy result.
VipsImage* vips_chain_steps(VipsImage* image, bool known_trim) {
    int left = 40, top = 40, width = vips_image_get_width(image) - 80, height = vips_image_get_height(image) - 80;
    if (!known_trim) vips_find_trim(image, &left, &top, &width, &height, "threshold", 12.0, nullptr);
    VipsImage* next = nullptr;
    vips_crop(image, &next, left, top, width, height, nullptr);
    step(image, next);
    // The smaller ratio makes both sides fit: 3920 x 2920 gives 0.408, so about 1600 x 1192.
    // Smaller pictures are enlarged.
    const double scale = std::min(1600.0 / width, 1600.0 / height);
    vips_resize(image, &next, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    step(image, next);
    vips_adjust(image);
    const double k = 0.5;
    double mask[9];
    // The weights sum to 1, eight of -0.0556 and a centre of 1.4444, so flat areas keep their
    // value.
    std::fill_n(mask, 9, -k / 9);
    mask[4] = 1 + k - k / 9;
    VipsImage* kernel = vips_image_new_matrix_from_array(3, 3, mask, 9);
    vips_conv(image, &next, kernel, "precision", VIPS_PRECISION_FLOAT, nullptr);
    g_object_unref(kernel);
    step(image, next);
    vips_cast(image, &next, VIPS_FORMAT_UCHAR, nullptr);
    step(image, next);
    return image;
}

}  // namespace

int vips_chain(const RgbaImage& source, bool known_trim) {
    // libvips reads the caller's pixels without copying them, so `source` must stay alive until
    // the write below.
    VipsImage* image = vips_chain_steps(
        vips_image_new_from_memory(source.pixels.data(), source.pixels.size(), int(source.width), int(source.height), 4,
                                   VIPS_FORMAT_UCHAR),
        known_trim);
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(image, &size);
    const int result_width = vips_image_get_width(image);
    g_free(pixels);
    g_object_unref(image);
    return result_width;
}

std::vector<uint8_t> vips_chain_jpeg(const std::filesystem::path& path, int quality, bool known_trim) {
    VipsImage* source = vips_image_new_from_file(path.c_str(), nullptr);
    if (source == nullptr) return {};
    VipsImage* image = vips_chain_steps(source, known_trim);
    void* buffer = nullptr;
    size_t size = 0;
    // Decoding and all steps run during this save.
    const bool saved = vips_jpegsave_buffer(image, &buffer, &size, "Q", quality, "strip", TRUE, nullptr) == 0;
    g_object_unref(image);
    std::vector<uint8_t> bytes;
    if (saved) bytes.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return bytes;
}
#endif

}  // namespace cedar::bench
