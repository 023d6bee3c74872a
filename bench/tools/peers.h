#pragma once
// The peers of the tools benchmarks: the same chain in libvips (in-process, when built
// with it) and ImageMagick's `convert` run as a program on a raw RGBA file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/image/image_types.h"

namespace cedar::bench {

// Runs a program with these arguments (no shell) and waits; false when it failed.
bool run_program(const std::vector<std::string>& argv);

// Runs a program as run_program does and answers what it wrote on standard output;
// nothing when it failed.
std::optional<std::string> program_output(const std::vector<std::string>& argv);

// Peak resident size of this process so far, in MiB.
double self_peak_mib();

// Our OpenMP's idle threads sleep at once, as quillory's do. libvips starts OpenMP's
// library before quillory's way of asking could, so a program beside it asks through the
// environment it starts again with; a setting of the user's own is kept. Call first in main.
void restart_with_quiet_openmp(char** argv);

#ifdef TOOLS_BENCH_HAVE_VIPS
// trim (found by vips, or given as `known_trim` = the 40-pixel border), Lanczos3 fit into
// 1600 x 1600, saturation and brightness/contrast as one linear step each, then a 3 x 3
// unsharp convolution; evaluated into memory. Returns the width.
int vips_chain(const RgbaImage& image, bool known_trim);
// The same chain from a JPEG file (vips's own trim, or the 40-pixel border as
// `known_trim`) to JPEG bytes of this quality; empty when vips failed.
std::vector<uint8_t> vips_chain_jpeg(const std::filesystem::path& path, int quality, bool known_trim = false);
#endif

}  // namespace cedar::bench
