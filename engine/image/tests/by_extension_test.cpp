// The formats table: reading and writing chosen by the file name's extension.

#include <gtest/gtest.h>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;
using testing::TempDir;

// Saves and opens small generated pictures under many file names and checks that the extension
// alone picks the encoder or decoder. Tests that touch the disk work in their own TempDir, so
// counting its entries also shows whether a save left something extra behind. Successful saves are
// read back through open_image_by_extension and stripped with drop_alpha, because the reader
// returns RGBA while the pattern is RGB. Failures are compared as whole error chains, so an added
// layer of context fails a test just as a changed message does.
const std::string kUndetermined = "The image format could not be determined";

// Clamps to the size, so a file shorter than its signature gives a short result that compares
// unequal instead of a read past the end.
Bytes head(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + std::min(n, bytes.size())); }

TEST(ByExtension, EveryWritableExtensionWritesItsFormat) {
    TempDir dir;
    const auto image = testing::pattern_rgb();
    const struct {
        const char* name;
        Bytes signature;
        bool lossless;
    } cases[] = {
        {"a.png", {0x89, 'P', 'N', 'G'}, true}, {"a.APNG", {0x89, 'P', 'N', 'G'}, true},
        {"a.jpg", {0xFF, 0xD8, 0xFF}, false},   {"a.Jpeg", {0xFF, 0xD8, 0xFF}, false},
        {"a.jfif", {0xFF, 0xD8, 0xFF}, false},  {"a.gif", {'G', 'I', 'F', '8'}, true},
        {"a.WEBP", {'R', 'I', 'F', 'F'}, true}, {"a.tif", {'I', 'I', 42, 0}, true},
        {"a.tiff", {'I', 'I', 42, 0}, true},    {"a.bmp", {'B', 'M'}, true},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        ASSERT_TRUE(save_image_by_extension(path, image)) << c.name;
        EXPECT_EQ(head(testing::read_bytes(path), c.signature.size()), c.signature) << c.name;
        auto read = open_image_by_extension(path);
        ASSERT_TRUE(read) << c.name << ": " << read.error().to_string();
        EXPECT_EQ(read->width, image.width);
        // JPEG does not keep exact pixels, so its cases stop at the signature and the width.
        if (c.lossless) {
            EXPECT_EQ(drop_alpha(*read).pixels, image.pixels) << c.name;
        }
    }
    // The names all differ, so one entry per case means that each save made its own file and left
    // no temporary one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), std::ssize(cases));
}

// A name can fail for three reasons: no usable extension, an extension nobody knows, or a known
// format without support here. std::filesystem sees no extension in ".png" and "..", and only a
// lone dot in "picture.", so these count as undetermined.
TEST(ByExtension, TheThreeDescriptions) {
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"picture", kUndetermined},
        {".png", kUndetermined},
        {"picture.", kUndetermined},
        {"..", kUndetermined},
        {"image.heic", "The file extension .heic was not recognized as an image format"},
        {"out.TGA", "The image format TGA is not supported"},
        {"x.qoi", "The image format QOI is not supported"},
        {"x.exr", "The image format OpenEXR is not supported"},
        {"x.ppm", "The image format PNM is not supported"},
    };
    for (const auto& c : cases) {
        // The folder need not exist, since the expected answers follow from the name alone.
        auto format = image_format_from_path(std::filesystem::path("/some/folder") / c.name);
        ASSERT_FALSE(format) << c.name;
        EXPECT_EQ(format.error().chain(), std::vector<std::string>{c.message}) << c.name;
    }
    EXPECT_EQ(image_format_from_path("scan.TIF"), ImageFormat::Tiff);
    // Only the last component counts: the folder's ".png" must not win over the file's ".JFIF".
    EXPECT_EQ(image_format_from_path("dir.png/photo.JFIF"), ImageFormat::Jpeg);
}

TEST(ByExtension, AnExtensionWithoutWriterTouchesNoFile) {
    TempDir dir;
    testing::write_bytes(dir / "out.tga", Bytes{'o', 'l', 'd'});
    auto saved = save_image_by_extension(dir / "out.tga", testing::pattern_rgb());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "The image format TGA is not supported");
    // The old bytes prove that the refusal comes before the target is opened for writing, which
    // would have emptied it.
    EXPECT_EQ(testing::read_bytes(dir / "out.tga"), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(save_image_by_extension(dir / "noextension", testing::pattern_rgb()));
    EXPECT_FALSE(std::filesystem::exists(dir / "noextension"));
}

// A failed encoder leaves the existing file as it was and no temporary file behind.
TEST(ByExtension, AFailedEncodeKeepsTheExistingFile) {
    TempDir dir;
    // 70,000 pixels exceed both JPEG's 16-bit width field and WebP's limit of 16,383, so both
    // encoders must refuse a picture whose buffer is itself well formed.
    RgbImage wide{70000, 1, std::vector<uint8_t>(70000 * 3, 9)};
    for (const char* name : {"keep.jpg", "keep.webp"}) {
        testing::write_bytes(dir / name, Bytes{'o', 'l', 'd'});
        auto saved = save_image_by_extension(dir / name, wide);
        ASSERT_FALSE(saved) << name;
        EXPECT_EQ(saved.error().chain().size(), 1u);
        EXPECT_EQ(testing::read_bytes(dir / name), (Bytes{'o', 'l', 'd'})) << name;
    }
    // Counted before the next save, while only the two kept files may be present.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    auto missing = save_image_by_extension(dir / "no-such-folder" / "a.png", testing::pattern_rgb());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), std::vector<std::string>{"No such file or directory (os error 2)"});
}

TEST(ByExtension, ASuccessfulSaveReplacesTheFile) {
    TempDir dir;
    testing::write_bytes(dir / "out.png", Bytes{'o', 'l', 'd'});
    ASSERT_TRUE(save_image_by_extension(dir / "out.png", testing::pattern_rgb()));
    auto read = open_image_by_extension(dir / "out.png");
    ASSERT_TRUE(read);
    // The pattern is computed from coordinates alone, so a second call gives the same pixels as
    // the one saved.
    EXPECT_EQ(drop_alpha(*read).pixels, testing::pattern_rgb().pixels);
}

// Reading by extension does not look at the content: the named decoder refuses it.
TEST(ByExtension, ReadingFailuresAreWholeDescriptions) {
    TempDir dir;
    // PNG data under a JPEG name: the two bytes quoted in the expected message, 0x89 0x50, are the
    // start of the PNG signature.
    testing::write_bytes(dir / "photo.jpg", *encode_png(testing::pattern_rgba()));
    testing::write_bytes(dir / "image.heic", Bytes{1, 2, 3});
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"photo.jpg", "JPEG decoding error: Not a JPEG file: starts with 0x89 0x50"},
        {"image.heic", "The file extension .heic was not recognized as an image format"},
        {"missing.png", "No such file or directory (os error 2)"},
        {"picture", kUndetermined},
    };
    // "image.heic" exists and "picture" does not, yet both are refused for their names, so the
    // extension is judged before the file is opened.
    for (const auto& c : cases) {
        auto read = open_image_by_extension(dir / c.name);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().chain(), std::vector<std::string>{c.message}) << c.name;
    }
}

TEST(ByExtension, DropAlphaKeepsTheStoredColour) {
    // A conversion that multiplied by alpha would turn the first pixel into 0, 0, 0 and the second
    // into about 20, 25, 30; the stored colours must come through instead.
    const RgbaImage image{2, 1, {10, 20, 30, 0, 40, 50, 60, 128}};
    const auto rgb = drop_alpha(image);
    EXPECT_EQ(rgb.width, 2u);
    EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

}  // namespace
}  // namespace cedar
