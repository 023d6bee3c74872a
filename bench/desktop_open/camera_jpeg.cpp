// Writes a stand-in for a camera's photo: a JPEG as cameras store them (4:2:0 chroma,
// quality 92) of a soft scene under sensor noise, so each pixel carries grain and the
// file is as heavy to decode as a real one of its size. Variants differ in colour, so
// opening one after the other changes every part of the picture on screen.
//   camera_jpeg <out.jpg> <width> <height> <variant 0|1>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>  // after <cstdio> and <cstddef>: it uses FILE and size_t without including them

namespace {

struct Grain {
    uint32_t state;
    // Roughly normal, within ±24 levels (sigma 8.6): the sum of three uniform draws.
    int next() {
        int sum = 0;
        for (int i = 0; i < 3; ++i) {
            state = state * 1664525u + 1013904223u;
            sum += static_cast<int>(state >> 29);  // 0..7
        }
        return (sum - 10) * 24 / 11;
    }
};

uint8_t clamp_level(float value) { return static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, value))); }

// One row of the scene: soft diagonal bands of light and shade, darker towards the
// bottom, warm in variant 0 and cool in variant 1.
void scene_row(std::vector<uint8_t>& row, uint32_t width, uint32_t height, uint32_t y, int variant, Grain& grain) {
    const float v = static_cast<float>(y) / static_cast<float>(height);
    const float warm = variant == 0 ? 1.0f : 0.35f;
    const float cool = variant == 0 ? 0.35f : 1.0f;
    for (uint32_t x = 0; x < width; ++x) {
        const float u = static_cast<float>(x) / static_cast<float>(width);
        const float light = 150.0f + 50.0f * std::sin(u * 7.0f + v * 3.0f) - 40.0f * v;
        const int noise = grain.next();
        uint8_t* p = &row[size_t{x} * 3];
        p[0] = clamp_level(light * warm + noise + grain.next() / 3);
        p[1] = clamp_level(light * 0.7f + noise + grain.next() / 3);
        p[2] = clamp_level(light * cool + noise + grain.next() / 3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: camera_jpeg <out.jpg> <width> <height> <variant 0|1>\n", stderr);
        return 2;
    }
    const auto width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const int variant = std::atoi(argv[4]);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || width == 0 || height == 0) {
        std::fprintf(stderr, "camera_jpeg: cannot write %s\n", argv[1]);
        return 1;
    }
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, out);
    jpeg.image_width = width;
    jpeg.image_height = height;
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);  // YCbCr with 2 x 2 chroma sampling
    jpeg_set_quality(&jpeg, 92, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<uint8_t> row(size_t{width} * 3);
    Grain grain{static_cast<uint32_t>(variant) * 7919u + 1u};
    while (jpeg.next_scanline < height) {
        scene_row(row, width, height, jpeg.next_scanline, variant, grain);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&jpeg, rows, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    return std::fclose(out) == 0 ? 0 : 1;
}
