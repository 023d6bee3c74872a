// Every format, written by us and by ImageMagick, read by us and by ImageMagick.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;
using testing::TempDir;

const char* const kLossless[] = {"png", "gif", "webp", "tif", "bmp"};

Bytes opaque_rgba(const RgbImage& image) {
    Bytes out;
    for (size_t i = 0; i < image.pixels.size(); i += 3)
        out.insert(out.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255});
    return out;
}

TEST(Formats, OurLosslessFilesReadBackExactlyHereAndInImageMagick) {
    TempDir dir;
    const auto image = testing::pattern_rgb();
    for (const char* ext : kLossless) {
        const auto path = dir / (std::string("a.") + ext);
        ASSERT_TRUE(save_image_by_extension(path, image)) << ext;
        auto loaded = load_image(path, true);
        ASSERT_TRUE(loaded) << ext << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, opaque_rgba(image)) << ext;
        EXPECT_EQ(testing::magick_rgba(path), opaque_rgba(image)) << ext;
        auto by_extension = open_image_by_extension(path);
        ASSERT_TRUE(by_extension) << ext;
        EXPECT_EQ(by_extension->pixels, loaded->pixels) << ext;
    }
}

// Stored rows make a larger file of the same pixels, for us and for ImageMagick.
TEST(Formats, BothPngPackingsAreLossless) {
    TempDir dir;
    const auto image = testing::pattern_rgb();
    std::vector<size_t> sizes;
    for (PngPacking packing : {PngPacking::fast, PngPacking::stored}) {
        const auto path = dir / "a.png";
        const auto png = encode_png(image, packing);
        ASSERT_TRUE(png);
        sizes.push_back(png->size());
        testing::write_bytes(path, *png);
        auto loaded = load_image(path, false);
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, opaque_rgba(image));
        EXPECT_EQ(testing::magick_rgba(path), opaque_rgba(image));
    }
    EXPECT_GT(sizes[1], image.pixels.size()) << "stored rows are not compressed";
    EXPECT_LT(sizes[0], sizes[1]);
}

TEST(Formats, OurJpegIsReadLikeImageMagickReadsIt) {
    TempDir dir;
    const auto path = dir / "a.JPG";
    ASSERT_TRUE(save_image_by_extension(path, testing::pattern_rgb()));
    auto loaded = load_image(path, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixels, testing::magick_rgba(path));
}

// Files in many layouts written by ImageMagick decode to the pixels ImageMagick reads,
// its 16-bit samples rounded to 8 bits. One ImageMagick run writes every file.
TEST(Formats, ImageMagickFilesDecodeToItsOwnPixels) {
    TempDir dir;
    const struct {
        const char* name;
        bool alpha;
        const char* options;
        const char* prefix = "";
    } cases[] = {
        {"rgba.png", true, ""},
        {"rgb16.png", false, "-depth 16", "PNG48:"},
        {"rgba16.png", true, "-evaluate multiply 0.987 -depth 16", "PNG64:"},
        {"grey.png", false, "-colorspace Gray -type Grayscale"},
        {"grey-alpha.png", true, "-colorspace Gray -type GrayscaleAlpha"},
        {"grey16.png", false, "-colorspace Gray -evaluate multiply 0.913 -depth 16"},
        {"bilevel.png", false, "-threshold 50% -depth 1"},
        {"palette.png", true, "", "PNG8:"},
        {"interlaced.png", true, "-interlace PNG"},
        {"grey.jpg", false, "-colorspace Gray -quality 90"},
        {"progressive.jpg", false, "-interlace JPEG -quality 95"},
        {"subsampled.jpg", false, "-sampling-factor 2x2 -quality 80"},
        {"cmyk.jpg", false, "-alpha off -colorspace CMYK -quality 95"},
        {"interlaced.gif", false, "-interlace GIF +dither"},
        {"lossless.webp", true, "-define webp:lossless=true -define webp:exact=true"},
        {"rgb.tif", false, "-compress None"},
        {"rgba.tif", true, "-compress LZW"},
        {"rgb16.tif", false, "-evaluate multiply 0.95 -depth 16"},
        {"grey.tif", false, "-colorspace Gray -type Grayscale -compress Zip"},
        {"palette.tif", false, "-alpha off +dither -colors 16"},
        {"tiled.tif", true, "-define tiff:tile-geometry=16x16"},
        {"bilevel.tif", false, "-threshold 50% -depth 1 -compress Group4"},
        {"rgb24.bmp", false, "", "BMP3:"},
        {"rgba32.bmp", true, "", "BMP:"},
        {"rgb565.bmp", false, "-define bmp:subtype=RGB565", "BMP:"},
    };
    testing::write_bytes(dir / "rgba.raw", testing::pattern_rgba().pixels);
    testing::write_bytes(dir / "opaque.raw", testing::pattern_rgba(4, 3, true).pixels);
    std::string write = "cd '" + dir.path().string() + "' && convert -respect-parentheses -size 4x3 -depth 8";
    std::string read = "cd '" + dir.path().string() + "' && convert";
    for (const auto& c : cases) {
        write += std::string(" \\( RGBA:") + (c.alpha ? "rgba.raw " : "opaque.raw ") + c.options + " -write " +
                 c.prefix + c.name + " +delete \\)";
        read += std::string(" '") + c.name + "[0]'";
    }
    ASSERT_EQ(std::system((write + " -size 1x1 xc:white null:").c_str()), 0);
    const auto wide = testing::run_output(read + " -depth 16 RGBA:-");
    ASSERT_EQ(wide.size(), std::size(cases) * 4 * 3 * 8);
    for (size_t k = 0; k < std::size(cases); ++k) {
        Bytes expected;
        for (size_t i = k * 96; i < (k + 1) * 96; i += 2)
            expected.push_back(static_cast<uint8_t>(std::lround((wide[i] | wide[i + 1] << 8) / 257.0)));
        auto loaded = load_image(dir / cases[k].name, false);
        ASSERT_TRUE(loaded) << cases[k].name << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, expected) << cases[k].name;
    }
}

// The frames go in as our own GIFs (already paletted, which spares ImageMagick a slow
// colour reduction) and as raw RGBA for TIFF and WebP.
TEST(Formats, FirstFrameOfAnAnimationAndFirstPageOfATiff) {
    TempDir dir;
    const auto first = testing::pattern_rgba(4, 3, true);
    auto second = first;
    for (auto& v : second.pixels) v = static_cast<uint8_t>(255 - v) | 1;
    testing::write_bytes(dir / "f1.rgba", first.pixels);
    testing::write_bytes(dir / "f2.rgba", second.pixels);
    testing::write_bytes(dir / "f1.gif", *encode_image(drop_alpha(first), ImageFormat::Gif));
    testing::write_bytes(dir / "f2.gif", *encode_image(drop_alpha(second), ImageFormat::Gif));
    const std::pair<const char*, const char*> cases[] = {
        {"anim.gif", "f1.gif f2.gif"},
        {"pages.tif", "-size 4x3 -depth 8 RGBA:f1.rgba RGBA:f2.rgba"},
        {"anim.webp", "-size 4x3 -depth 8 RGBA:f1.rgba RGBA:f2.rgba -define webp:lossless=true"},
    };
    for (const auto& [name, inputs] : cases) {
        const std::string command = "cd '" + dir.path().string() + "' && convert " + inputs + " " + name;
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto loaded = load_image(dir / name, true);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, testing::magick_rgba(dir / name)) << name;
        EXPECT_EQ(loaded->pixels, first.pixels) << name;
    }
}

}  // namespace
}  // namespace cedar
