// The output writers on a 12 MP picture beside cjpeg, cwebp and ImageMagick's `convert`
// with the same settings, in one run. The peers are programs: their rows include starting
// and reading a binary PPM/PAM file, which the `*/read_only` row measures for ImageMagick.
// Ours include storing the file through a temporary file that is flushed to disk.
//
// Our JPEG and WebP files come out as cjpeg's and cwebp's (the same libjpeg-turbo and
// libwebp with the same settings) but for a header byte: the JFIF version 1.02 we write,
// and the lossless WebP header's alpha hint, which we set for every RGBA picture. Those
// rows therefore compare the harnesses around one encoder (program start and file reading
// on their side, the temporary file flushed to disk on ours), not two encoders; the end of
// the run says, file by file, whether that still holds.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/tools/bench_picture.h"
#include "bench/tools/peers.h"
#include "engine/tools/write_output.h"
#include "platform/allocation_policy.h"
#include "platform/files.h"

namespace cedar::bench {
namespace {

const RgbaImage& picture() {
    static const RgbaImage twelve_megapixels = photo_like(4000, 3000);
    return twelve_megapixels;
}

void write_netpbm(const RgbaImage& image, const std::filesystem::path& path, bool alpha) {
    std::ofstream out(path, std::ios::binary);
    if (alpha) {
        out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        out.write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
        return;
    }
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (size_t i = 0; i < image.pixels.size(); i += 4) out.write(reinterpret_cast<const char*>(&image.pixels[i]), 3);
}

const std::filesystem::path& dir() {
    static const std::filesystem::path d = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / "cedar_write_output_bench";
        std::filesystem::create_directories(path);
        write_netpbm(picture(), path / "in.ppm", false);
        write_netpbm(picture(), path / "in.pam", true);
        return path;
    }();
    return d;
}

void ours(benchmark::State& state, OutputFormat format, bool lossless, const char* file) {
    OutputSpec spec;
    spec.format = format;
    spec.quality = 90;
    spec.lossless = lossless;
    const std::filesystem::path dest = dir() / file;
    for (auto _ : state) {
        if (!write_output(picture(), spec, dest)) return state.SkipWithError("write failed");
    }
    state.counters["bytes"] = double(std::filesystem::file_size(dest));
}

void peer(benchmark::State& state, std::vector<std::string> argv, const char* output) {
    dir();
    for (auto _ : state) {
        if (!run_program(argv)) return state.SkipWithError(("failed: " + argv[0]).c_str());
    }
    if (output != nullptr) state.counters["bytes"] = double(std::filesystem::file_size(dir() / output));
}

std::string at(const char* name) { return (dir() / name).string(); }

void register_all() {
    auto add = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    };
    add("jpeg_q90/ours", [](benchmark::State& s) { ours(s, OutputFormat::jpeg, false, "ours.jpg"); });
    add("jpeg_q90/cjpeg", [](benchmark::State& s) {
        peer(s, {"cjpeg", "-quality", "90", "-sample", "1x1", "-outfile", at("cjpeg.jpg"), at("in.ppm")}, "cjpeg.jpg");
    });
    add("jpeg_q90/imagemagick", [](benchmark::State& s) {
        peer(s, {"convert", at("in.ppm"), "-quality", "90", "-sampling-factor", "1x1", at("magick.jpg")}, "magick.jpg");
    });
    add("webp_q90/ours", [](benchmark::State& s) { ours(s, OutputFormat::webp, false, "ours.webp"); });
    add("webp_q90/cwebp", [](benchmark::State& s) {
        peer(s, {"cwebp", "-quiet", "-q", "90", "-alpha_q", "100", at("in.pam"), "-o", at("cwebp.webp")}, "cwebp.webp");
    });
    add("webp_lossless/ours", [](benchmark::State& s) { ours(s, OutputFormat::webp, true, "ours-ll.webp"); });
    add("webp_lossless/cwebp", [](benchmark::State& s) {
        peer(s, {"cwebp", "-quiet", "-lossless", "-exact", at("in.pam"), "-o", at("cwebp-ll.webp")}, "cwebp-ll.webp");
    });
    add("png/ours", [](benchmark::State& s) { ours(s, OutputFormat::png, false, "ours.png"); });
    add("png/imagemagick", [](benchmark::State& s) {
        peer(s, {"convert", at("in.pam"), "-quality", "15", at("magick.png")}, "magick.png");
    });
    add("pam/imagemagick_read_only", [](benchmark::State& s) { peer(s, {"convert", at("in.pam"), "null:"}, nullptr); });
}

// The offsets at which two files of the same length differ; nothing when their lengths differ.
std::optional<std::vector<size_t>> differing_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::nullopt;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) offsets.push_back(i);
    return offsets;
}

// Our file beside the peer's of the same settings: the same bytes but for a header field
// or two mean one encoder behind both rows.
void print_sameness() {
    const std::pair<const char*, const char*> pairs[] = {
        {"ours.jpg", "cjpeg.jpg"}, {"ours.webp", "cwebp.webp"}, {"ours-ll.webp", "cwebp-ll.webp"}};
    std::printf("\n");
    for (const auto& [ours, peer] : pairs) {
        const auto ours_bytes = read_file_bytes(dir() / ours), peer_bytes = read_file_bytes(dir() / peer);
        if (!ours_bytes || !peer_bytes) continue;
        const auto offsets = differing_bytes(*ours_bytes, *peer_bytes);
        // JPEG's JFIF segment and WebP's container and VP8L headers lie in the first 32 bytes.
        if (!offsets || (!offsets->empty() && offsets->back() >= 32)) {
            std::printf("%-13s vs %-14s the encoded data differ: the rows compare encoders\n", ours, peer);
            continue;
        }
        std::printf("%-13s vs %-14s %zu header byte(s) differ, the encoded data are the same: one encoder, the "
                    "rows compare the harnesses around it\n",
                    ours, peer, offsets->size());
    }
}

}  // namespace
}  // namespace cedar::bench

int main(int argc, char** argv) {
    cedar::set_allocation_policy();
    cedar::bench::register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    cedar::bench::print_sameness();
    benchmark::Shutdown();
}
