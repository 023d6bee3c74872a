/*
 * Checks load_image against files written into a fresh temporary folder. The successful cases
 * encode pixels in memory, write them out and compare the decoded bytes with the source or with
 * what ImageMagick reads from the same file; lossy JPEG can be held to ImageMagick alone. The
 * failing cases compare the chain of error messages, outermost context first, so they pin down the
 * stage at which a load gave up as well as the cause.
 */
#include <gtest/gtest.h>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;
using testing::TempDir;

// A successful load gives an empty chain, so a file that loads when it should fail shows up as a
// mismatch with the expected messages instead of reading an error that is not there.
std::vector<std::string> chain_of(const Result<RgbaImage>& result) {
    return result ? std::vector<std::string>{} : result.error().chain();
}

TEST(LoadImage, PngRoundTripKeepsEveryByte) {
    TempDir dir;
    const auto image = testing::pattern_rgba();
    testing::write_bytes(dir / "a.png", *encode_png(image));
    auto loaded = load_image(dir / "a.png", false);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->width, 4u);
    EXPECT_EQ(loaded->height, 3u);
    EXPECT_EQ(loaded->pixels, image.pixels);
    EXPECT_EQ(loaded->pixels, testing::magick_rgba(dir / "a.png"));
}

TEST(LoadImage, PngWiderThanAMillionPixelsRoundTrips) {
    TempDir dir;
    RgbaImage wide{1'000'001, 1, std::vector<uint8_t>(1'000'001 * 4)};
    // The value wraps at 256, and since 7 is odd the bytes repeat only after 256 of them, or 64
    // pixels, so a small shift within the row changes the comparison.
    for (size_t i = 0; i < wide.pixels.size(); ++i) wide.pixels[i] = static_cast<uint8_t>(i * 7);
    const auto png = encode_png(wide);
    ASSERT_TRUE(png) << png.error().to_string();
    testing::write_bytes(dir / "wide.png", *png);
    auto loaded = load_image(dir / "wide.png", false);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->pixels, wide.pixels);
}

TEST(LoadImage, ContentDecidesOverALyingExtension) {
    TempDir dir;
    const auto image = testing::pattern_rgba();
    testing::write_bytes(dir / "photo.jpg", *encode_png(image));
    auto loaded = load_image(dir / "photo.jpg", false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixels, image.pixels);
}

TEST(LoadImage, JpegDecodesLikeImageMagick) {
    TempDir dir;
    testing::write_bytes(dir / "a.jpg", *encode_jpeg(testing::pattern_rgb(), 90));
    auto loaded = load_image(dir / "a.jpg", false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixels, testing::magick_rgba(dir / "a.jpg"));
}

TEST(LoadImage, JpegThatOutgrowsTheFirstOutputBufferIsWholeAndDecodes) {
    TempDir dir;
    RgbImage noise{300, 300, std::vector<uint8_t>(300 * 300 * 3)};
    uint32_t state = 12345;
    // The top byte of the generator's state is taken because its low bits repeat after short
    // periods. Noise at quality 100 barely compresses, which lets 270000 raw bytes give a JPEG
    // above the 65536 asserted below.
    for (auto& byte : noise.pixels) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    const auto jpeg = encode_jpeg(noise, 100);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 65536u) << "the encoder's output must grow past its first buffer";
    testing::write_bytes(dir / "noise.jpg", *jpeg);
    auto loaded = load_image(dir / "noise.jpg", false);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->pixels, testing::magick_rgba(dir / "noise.jpg"));
}

TEST(LoadImage, FailuresCarryTheirContexts) {
    TempDir dir;
    testing::write_bytes(dir / "noise", Bytes{1, 2, 3, 4, 5});
    testing::write_bytes(dir / "empty", Bytes{});
    testing::write_bytes(dir / "noise.png", Bytes{1, 2, 3, 4, 5});
    testing::write_bytes(dir / "noise.heic", Bytes{1, 2, 3, 4, 5});
    testing::write_bytes(dir / "a.qoi", Bytes{'q', 'o', 'i', 'f', 0, 0, 0, 4});
    testing::write_bytes(dir / "picture.tga", Bytes{0, 0, 2, 0});
    const std::string undetermined = "The image format could not be determined";
    const struct {
        const char* name;
        std::vector<std::string> chain;
    } cases[] = {
        {"noise", {"decode image", undetermined}},
        {"empty", {"decode image", undetermined}},
        {"noise.heic", {"decode image", undetermined}},
        {"a.qoi", {"decode image", "The image format QOI is not supported"}},
        {"picture.tga", {"decode image", "The image format TGA is not supported"}},
        {"missing.png", {"open " + (dir / "missing.png").string(), "No such file or directory (os error 2)"}},
    };
    // Both flag values are used in this test: true for the table, false for the refused PNG below.
    for (const auto& c : cases) EXPECT_EQ(chain_of(load_image(dir / c.name, true)), c.chain) << c.name;
    auto refused = load_image(dir / "noise.png", false);
    ASSERT_FALSE(refused);
    // Here the name claims PNG but the bytes do not. The outer context and the depth of the chain
    // are checked, while the wording of the inner message is left open.
    EXPECT_EQ(refused.error().message(), "decode image");
    EXPECT_EQ(refused.error().chain().size(), 2u);
}

TEST(LoadImage, FolderFailsWhileDetecting) {
    TempDir dir;
    // Linux lets a folder be opened for reading and fails at the first read, so the error carries
    // the detection context, unlike the missing file above, which fails at open.
    EXPECT_EQ(chain_of(load_image(dir.path(), false)),
              (std::vector<std::string>{"detect image format", "Is a directory (os error 21)"}));
}

}  // namespace
}  // namespace cedar
