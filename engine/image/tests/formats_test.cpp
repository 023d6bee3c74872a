// Every format, written by us and by ImageMagick, read by us and by ImageMagick.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;
using testing::TempDir;

// Round-trips generated pictures through our encoders and loaders and uses ImageMagick as an
// independent reader and writer. Lossless results are compared with the source pixels, JPEG only
// with what ImageMagick decodes from the same file. Two helpers take the PNG container apart, so
// that zlib can judge the joined image data apart from the chunk checksums. The ImageMagick tests
// first write raw RGBA or GIF inputs into a temporary folder, then run convert there, and only
// then load its output, so convert must be on the path.
const char* const kLossless[] = {"png", "gif", "webp", "tif", "bmp"};

// Expects three bytes per pixel and adds an alpha of 255, the form in which the loaders and
// magick_rgba return a picture without transparency.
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
        // magick_rgba gives no bytes when convert fails, so a file that ImageMagick cannot read
        // fails here as a mismatch.
        EXPECT_EQ(testing::magick_rgba(path), opaque_rgba(image)) << ext;
        // Both ways of opening a file, load_image and the one led by the extension, have to agree
        // on every pixel.
        auto by_extension = open_image_by_extension(path);
        ASSERT_TRUE(by_extension) << ext;
        EXPECT_EQ(by_extension->pixels, loaded->pixels) << ext;
    }
}

// Stored rows make a larger file of the same pixels, for us and for ImageMagick.
TEST(Formats, BothPngPackingsAreLossless) {
    TempDir dir;
    const auto image = testing::pattern_rgb();
    // Filled in loop order: index 0 is the fast packing, index 1 the stored one.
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

// Stored PNGs are cut into chunks of 4 MiB bands of rows, and their rows into blocks of at
// most 65,535 bytes: pictures on either side of those cuts read back exactly.
TEST(Formats, StoredPngsReadBackAcrossBandsAndBlocks) {
    TempDir dir;
    // One pixel is the smallest case. A 30000-wide RGB row takes 90,001 bytes with its filter
    // byte, more than one block holds. The 1500 x 1000 RGBA picture makes 1000 rows of 6,001
    // bytes, past 4 MiB and so more than one band. The last has many short rows, 22,000 bytes in
    // all, that fit in a single block.
    const struct {
        uint32_t width, height;
        bool alpha;
    } cases[] = {{1, 1, false}, {30000, 3, false}, {1500, 1000, true}, {7, 1000, false}};
    for (const auto& c : cases) {
        const auto path = dir / "a.png";
        // Cases without alpha get an opaque pattern. Dropping its alpha loses nothing, and the
        // loader's 255 matches rgba.pixels again, so one comparison serves both kinds.
        const RgbaImage rgba = testing::pattern_rgba(c.width, c.height, !c.alpha);
        auto png = c.alpha ? encode_png(rgba, PngPacking::stored) : encode_png(drop_alpha(rgba), PngPacking::stored);
        ASSERT_TRUE(png) << png.error().to_string();
        testing::write_bytes(path, *png);
        auto loaded = load_image(path, false);
        ASSERT_TRUE(loaded) << c.width << " x " << c.height << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, rgba.pixels) << c.width << " x " << c.height;
        if (c.alpha) {
            EXPECT_EQ(testing::magick_rgba(path), rgba.pixels);
        }
    }
}

// The image data of a PNG: its IDAT chunks' data, joined.
Bytes idat_stream(const Bytes& png) {
    Bytes stream;
    // Starts after the 8-byte signature. A chunk has 12 bytes besides its data (length, type and
    // checksum), so the loop ends once no whole chunk can follow.
    for (size_t at = 8; at + 12 <= png.size();) {
        // Chunk lengths are big-endian. Widening before the shift keeps a top byte of 0x80 or more
        // from overflowing int. The length is used unchecked, so the input has to be a well-formed
        // PNG.
        const size_t size = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT")
            stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + size);
        at += 12 + size;
    }
    return stream;
}

// zlib's own verdict on the image data: Z_OK only for a whole stream with its Adler-32.
int inflate_verdict(const Bytes& png, size_t filtered_bytes) {
    const Bytes stream = idat_stream(png);
    // Must hold the whole output: with too small a buffer uncompress reports Z_BUF_ERROR, whatever
    // the checksum says.
    Bytes out(filtered_bytes);
    uLongf out_size = out.size();
    return uncompress(out.data(), &out_size, stream.data(), stream.size());
}

// The checksums hold across the bands: each band's chunk CRC, which the PNG reader
// checks, and the Adler-32 of the whole stream, which zlib checks.
TEST(Formats, StoredPngChecksumsHoldAcrossBands) {
    TempDir dir;
    auto png = encode_png(testing::pattern_rgb(1500, 1000), PngPacking::stored);  // two bands
    ASSERT_TRUE(png);
    // Every row carries one filter byte before its pixels: 1000 rows of 4,501 bytes make
    // 4,501,000, just over the 4,194,304 of one band.
    const size_t filtered = 1000 * (1500 * 3 + 1);
    EXPECT_EQ(inflate_verdict(*png, filtered), Z_OK);

    // Counts back from the end: 12 bytes of IEND, then 16 for a last IDAT chunk that holds nothing
    // but the four checksum bytes.
    const size_t adler_chunk = png->size() - 12 - 16;  // before IEND: length, "IDAT", Adler-32, CRC
    // Guards the offsets below. If the encoder placed the Adler-32 elsewhere, the flipped bits
    // would hit other data and the test would prove nothing.
    ASSERT_EQ(std::string(png->begin() + adler_chunk + 4, png->begin() + adler_chunk + 8), "IDAT");
    auto wrong_adler = *png;
    // Bytes 8 to 11 of this chunk are the Adler-32, so this flips the lowest bit of its last byte.
    // The chunk's own CRC no longer fits either, but inflate_verdict never looks at it.
    wrong_adler[adler_chunk + 11] ^= 1;
    EXPECT_EQ(inflate_verdict(wrong_adler, filtered), Z_DATA_ERROR);

    auto wrong_crc = *png;
    // The byte just before the last chunk is the end of the previous chunk's CRC; the pixel data
    // and the Adler-32 stay intact.
    wrong_crc[adler_chunk - 1] ^= 1;  // the last band's chunk CRC
    testing::write_bytes(dir / "a.png", wrong_crc);
    EXPECT_FALSE(load_image(dir / "a.png", false));
}

TEST(Formats, OurJpegIsReadLikeImageMagickReadsIt) {
    TempDir dir;
    const auto path = dir / "a.JPG";
    ASSERT_TRUE(save_image_by_extension(path, testing::pattern_rgb()));
    auto loaded = load_image(path, false);
    ASSERT_TRUE(loaded);
    // Compared with ImageMagick's decoding and not with the pattern, because JPEG has already
    // changed the pixels on saving.
    EXPECT_EQ(loaded->pixels, testing::magick_rgba(path));
}

// Files in many layouts written by ImageMagick decode to the pixels ImageMagick reads,
// its 16-bit samples rounded to 8 bits. One ImageMagick run writes every file.
TEST(Formats, ImageMagickFilesDecodeToItsOwnPixels) {
    TempDir dir;
    const struct {
        const char* name;
        // Picks the raw input: the pattern with transparency, or the opaque one.
        bool alpha;
        const char* options;
        // Forces a format variant such as PNG48; when empty, the extension of the name decides.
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
    // The size and depth in front describe the headerless raw inputs. With -respect-parentheses,
    // settings made inside one group end with it, so the 16-bit depth of one case does not reach
    // the next.
    std::string write = "cd '" + dir.path().string() + "' && convert -respect-parentheses -size 4x3 -depth 8";
    std::string read = "cd '" + dir.path().string() + "' && convert";
    for (const auto& c : cases) {
        // Each group reads its input, applies the options, writes the file and deletes the image,
        // so nothing piles up between cases.
        write += std::string(" \\( RGBA:") + (c.alpha ? "rgba.raw " : "opaque.raw ") + c.options + " -write " +
                 c.prefix + c.name + " +delete \\)";
        // The files are read in the order of the table, which lets the loop below find a case's
        // pixels by its index; [0] takes just one frame from each.
        read += std::string(" '") + c.name + "[0]'";
    }
    // The groups leave no image behind, while convert still needs one to output, so a single white
    // pixel goes to the null: target.
    ASSERT_EQ(std::system((write + " -size 1x1 xc:white null:").c_str()), 0);
    const auto wide = testing::run_output(read + " -depth 16 RGBA:-");
    // Twelve pixels of four 16-bit samples make 96 bytes per file. A file that was not read would
    // shift all later ones, so the total is checked before any indexing.
    ASSERT_EQ(wide.size(), std::size(cases) * 4 * 3 * 8);
    for (size_t k = 0; k < std::size(cases); ++k) {
        Bytes expected;
        // Joins two bytes, low one first, and divides by 257, since 65535 / 257 = 255. Rounding
        // matters: a sample of 200 gives 0.78 and becomes 1, where its high byte alone would give
        // 0.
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
    // Every byte ends up different from the first picture's, so a loader that picked the wrong
    // frame cannot pass. Setting the lowest bit turns an inverted alpha of 255 into 1 instead of
    // 0, so no pixel becomes fully transparent.
    for (auto& v : second.pixels) v = static_cast<uint8_t>(255 - v) | 1;
    testing::write_bytes(dir / "f1.rgba", first.pixels);
    testing::write_bytes(dir / "f2.rgba", second.pixels);
    testing::write_bytes(dir / "f1.gif", *encode_image(drop_alpha(first), ImageFormat::Gif));
    testing::write_bytes(dir / "f2.gif", *encode_image(drop_alpha(second), ImageFormat::Gif));
    // Raw RGBA has no header, so those inputs need the size and depth spelled out, while the GIFs
    // describe themselves.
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
        // Matching ImageMagick is not enough, as both readers could choose the same wrong frame;
        // this ties the result to the picture that went in first.
        EXPECT_EQ(loaded->pixels, first.pixels) << name;
    }
}

}  // namespace
}  // namespace cedar
