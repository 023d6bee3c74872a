#pragma once
// Small pictures and files made by the tests themselves, and ImageMagick as a peer.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "platform/files.h"

namespace cedar::testing {

using Bytes = std::vector<uint8_t>;

// ImageMagick's worker threads only slow these tiny pictures down, badly so on a busy
// machine; every ImageMagick run of the tests inherits this.
inline const bool kMagickOnOneThread = ::setenv("MAGICK_THREAD_LIMIT", "1", 1) == 0;

// A 4 x 3 picture whose every pixel differs, with some transparency.
inline RgbaImage pattern_rgba(uint32_t width = 4, uint32_t height = 3, bool opaque = false) {
    RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 60 + y * 7);
            p[1] = static_cast<uint8_t>(y * 90 + 20);
            p[2] = static_cast<uint8_t>(255 - x * 30 - y * 11);
            p[3] = opaque ? 255 : static_cast<uint8_t>(255 - ((x + y) % 3) * 100);
        }
    }
    return image;
}

inline RgbImage pattern_rgb(uint32_t width = 4, uint32_t height = 3) {
    return drop_alpha(pattern_rgba(width, height, true));
}

// A failed write is left to the checks of the test that reads the file back.
inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) { (void)write_file(path, bytes); }

// Empty when the file cannot be read.
inline Bytes read_bytes(const std::filesystem::path& path) { return read_file_bytes(path).value_or(Bytes{}); }

// Runs a shell command and returns its standard output.
inline Bytes run_output(const std::string& command) {
    Bytes out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    ::pclose(pipe);
    return out;
}

// ImageMagick's reading of a file (its first frame), as 8-bit RGBA.
inline Bytes magick_rgba(const std::filesystem::path& path) {
    return run_output("convert '" + path.string() + "[0]' -depth 8 RGBA:- 2>/dev/null");
}

// ImageMagick writes `image` (RGBA) with `options`, in the format of `path`'s extension
// or the one `prefix` names ("PNG48:").
inline void magick_write(const RgbaImage& image, const std::filesystem::path& path, const std::string& options = "",
                         const std::string& prefix = "") {
    const auto raw = path.parent_path() / "magick-input.rgba";
    write_bytes(raw, image.pixels);
    const std::string command = "convert -size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                " -depth 8 'RGBA:" + raw.string() + "' " + options + " '" + prefix + path.string() +
                                "'";
    std::system(command.c_str());
    std::filesystem::remove(raw);
}

inline void put_u16_le(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}
inline void put_u32_le(Bytes& b, uint32_t v) {
    put_u16_le(b, v & 0xFFFF);
    put_u16_le(b, v >> 16);
}
inline void put_u32_be(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(v >> s & 0xFF);
}

// A little-endian EXIF block whose first directory holds only the Orientation tag.
inline Bytes exif_block(uint16_t orientation, bool with_prefix) {
    Bytes b;
    if (with_prefix) b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), {'I', 'I', 42, 0});
    put_u32_le(b, 8);
    put_u16_le(b, 1);
    put_u16_le(b, 0x0112);
    put_u16_le(b, 3);
    put_u32_le(b, 1);
    put_u16_le(b, orientation);
    put_u16_le(b, 0);
    put_u32_le(b, 0);
    return b;
}

// A JPEG with an APP1 segment holding `exif` right after its start marker.
inline Bytes jpeg_with_app1(const Bytes& jpeg, const Bytes& exif) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xFF);
    out.push_back(0xE1);
    const size_t length = exif.size() + 2;
    out.push_back(length >> 8 & 0xFF);
    out.push_back(length & 0xFF);
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A PNG with one more chunk placed right after IHDR (8 + 25 bytes from the start).
inline Bytes png_with_chunk(const Bytes& png, const char* type, const Bytes& data) {
    Bytes chunk;
    put_u32_be(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    put_u32_be(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    Bytes out;
    out.reserve(png.size() + chunk.size());
    out.insert(out.end(), png.begin(), png.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// A run-length coded BMP (8- or 4-bit) of the given size holding `data` as its codes.
inline Bytes rle_bmp(uint32_t width, uint32_t height, int bits, const Bytes& data) {
    const uint32_t colors = 1u << bits, offset = 14 + 40 + colors * 4;
    Bytes f = {'B', 'M'};
    put_u32_le(f, offset + static_cast<uint32_t>(data.size()));
    put_u32_le(f, 0);
    put_u32_le(f, offset);
    put_u32_le(f, 40);
    put_u32_le(f, width);
    put_u32_le(f, height);
    put_u16_le(f, 1), put_u16_le(f, bits);
    put_u32_le(f, bits == 8 ? 1 : 2), put_u32_le(f, static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 4; ++i) put_u32_le(f, 0);
    for (uint32_t i = 0; i < colors; ++i) f.insert(f.end(), {uint8_t(i * 9), uint8_t(200 - i * 7), uint8_t(i * 13), 0});
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

}  // namespace cedar::testing
