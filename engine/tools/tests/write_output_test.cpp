/*
 * Writes small images with write_output in PNG, JPEG, WebP and SVG and checks the files it leaves
 * behind. Lossless formats are decoded and compared byte for byte; for JPEG and WebP the headers
 * and chunks are also read directly, since some promises, such as the quantisation tables, do not
 * show in the pixels. The failure tests check the text that names the failing step, that an
 * existing destination keeps its content, and that no temporary file stays in the folder. Each
 * test that writes successfully works in its own temporary folder.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <webp/decode.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/tools/write_output.h"
#include "platform/files.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::TempDir;

RgbaImage make_image(uint32_t width, uint32_t height) {
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    // Since 37 is odd, any 256 consecutive bytes take 256 different values, so swapped or shifted
    // bytes show up. The first pixel is 11, 48, 85, 122, which means that alpha varies too.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    return image;
}

// A picture with every kind of alpha, including colour under fully transparent pixels.
RgbaImage translucent_image() {
    RgbaImage image = make_image(5, 3);
    // Pixels 0, 3, 6, 9 and 12 become fully transparent but keep their colour bytes; the others
    // run from 17 at pixel 1 to 238 at pixel 14.
    for (size_t p = 0; p < 15; ++p) image.pixels[p * 4 + 3] = static_cast<uint8_t>(p % 3 == 0 ? 0 : p * 17);
    return image;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    EXPECT_TRUE(bytes.has_value()) << path;
    return bytes.value_or(std::vector<uint8_t>{});
}

RgbaImage decode_png(const std::vector<uint8_t>& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
    // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and the
    // second call converts to it.
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image{png.width, png.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
    EXPECT_TRUE(png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr));
    return image;
}

RgbaImage decode_webp(const std::vector<uint8_t>& bytes) {
    int width = 0;
    int height = 0;
    uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
    EXPECT_NE(pixels, nullptr);
    if (pixels == nullptr) return {};
    // The decoder allocates the pixels itself, so they are copied here before WebPFree releases
    // them.
    RgbaImage image{uint32_t(width), uint32_t(height), std::vector<uint8_t>(pixels, pixels + size_t(width) * height * 4)};
    WebPFree(pixels);
    return image;
}

// The order is libjpeg's: the error handler before the decompressor is created, the colour space
// after the header because reading it sets the default, and the output size once decompression has
// started.
RgbImage decode_jpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    RgbImage image{cinfo.output_width, cinfo.output_height,
                   std::vector<uint8_t>(size_t{cinfo.output_width} * cinfo.output_height * 3)};
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
    // row of the buffer.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + size_t{cinfo.output_scanline} * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// The segments of a JPEG up to the start of scan, by marker; each payload follows its
// two-byte length.
std::multimap<uint8_t, std::vector<uint8_t>> jpeg_segments(const std::vector<uint8_t>& bytes) {
    std::multimap<uint8_t, std::vector<uint8_t>> segments;
    // Skips the two bytes of the start-of-image marker, which has no length.
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker. A segment with
        // one 65-byte table has length 67, its payload ends at 2 + 67 = 69, and the next marker
        // starts there.
        size_t length = size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        segments.emplace(bytes[at + 1], std::vector<uint8_t>(bytes.begin() + at + 4, bytes.begin() + at + 2 + length));
        at += 2 + length;
    }
    return segments;
}

// Sets the format through the spec, which is why some tests can use destinations without a
// matching extension.
Result<void> write(const RgbaImage& image, OutputFormat format, const std::filesystem::path& dest,
                   uint8_t quality = 90, bool lossless = false) {
    OutputSpec spec;
    spec.format = format;
    spec.quality = quality;
    spec.lossless = lossless;
    return write_output(image, spec, dest);
}

TEST(WriteOutput, EffectiveQualityClampsToOneToHundred) {
    const std::array<std::pair<int, int>, 6> cases{{{0, 1}, {1, 1}, {50, 50}, {90, 90}, {100, 100}, {255, 100}}};
    for (auto [given, used] : cases) EXPECT_EQ(effective_quality(uint8_t(given)), used) << given;
}

TEST(WriteOutput, PngKeepsEveryByteAsTruecolourWithAlpha) {
    TempDir dir;
    RgbaImage image = translucent_image();
    ASSERT_TRUE(write(image, OutputFormat::png, dir / "out.png"));
    std::vector<uint8_t> bytes = read_bytes(dir / "out.png");
    // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so the next chunk starts
    // at byte 33 and its name is at 37. The IHDR data starts at 16, after the chunk's length and
    // name.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[24], 8);   // bit depth
    EXPECT_EQ(bytes[25], 6);   // colour type: truecolour with alpha
    EXPECT_EQ(bytes[28], 0);   // not interlaced
    EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 41), "IDAT") << "no chunk between IHDR and IDAT";
    RgbaImage decoded = decode_png(bytes);
    EXPECT_EQ(decoded.width, 5u);
    EXPECT_EQ(decoded.height, 3u);
    // Equality includes the colour under fully transparent pixels, which an encoder may be tempted
    // to clear.
    EXPECT_EQ(decoded.pixels, image.pixels);
}

TEST(WriteOutput, LosslessWebpKeepsEveryByteAndMarksAlphaUsed) {
    TempDir dir;
    for (RgbaImage image : {translucent_image(), make_image(4, 4)}) {
        // The 4x4 image is made opaque, to check that the alpha flag is set even where alpha
        // carries no information.
        if (image.width == 4) for (size_t p = 0; p < 16; ++p) image.pixels[p * 4 + 3] = 255;  // opaque
        ASSERT_TRUE(write(image, OutputFormat::webp, dir / "out.webp", 90, true));
        std::vector<uint8_t> bytes = read_bytes(dir / "out.webp");
        ASSERT_GT(bytes.size(), 25u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "VP8L") << "one VP8L chunk, no VP8X";
        // The chunk size is little-endian and follows the chunk name. RIFF pads an odd chunk with
        // one byte, hence chunk & 1.
        uint32_t chunk = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | uint32_t(bytes[19]) << 24;
        EXPECT_EQ(bytes.size(), 20 + chunk + (chunk & 1)) << "no chunk after the bitstream";
        // After the signature byte at 20 come 14 bits of width, 14 bits of height and then the
        // alpha bit. That is bit 28 of bytes 21 to 24, so 0x10 in byte 24.
        EXPECT_EQ(bytes[24] & 0x10, 0x10) << "alpha-used flag";
        EXPECT_EQ(decode_webp(bytes).pixels, image.pixels);
    }
}

// Quality 0 and 255 are the extremes of the field, and both files must be identical byte for byte.
TEST(WriteOutput, QualityDoesNotChangePngOrLosslessWebp) {
    TempDir dir;
    RgbaImage image = translucent_image();
    for (bool webp : {false, true}) {
        OutputFormat format = webp ? OutputFormat::webp : OutputFormat::png;
        ASSERT_TRUE(write(image, format, dir / "q0", 0, true));
        ASSERT_TRUE(write(image, format, dir / "q255", 255, true));
        EXPECT_EQ(read_bytes(dir / "q0"), read_bytes(dir / "q255")) << webp;
    }
}

// The Annex K tables in natural order and the zigzag order in which DQT stores them.
constexpr std::array<int, 64> kLuminance{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40, 57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry z is the natural position of the z-th stored value: kZigzag[2] is 8, so the third value in
// the file is the first one of the second row.
constexpr std::array<int, 64> kZigzag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

TEST(WriteOutput, JpegIsBaselineJfif102WithoutSubsamplingAndScaledStandardTables) {
    struct Case {
        uint8_t quality;
        int scale;  // the IJG rule at the effective quality
    };
    // Below quality 50 the scale is 5000 / quality, from there on 200 - 2 x quality. Quality 0
    // acts as 1 and gives 5000, 255 acts as 100 and gives 0, and 25 gives 200.
    const Case cases[] = {{90, 20}, {0, 5000}, {255, 0}, {50, 100}, {25, 200}};
    TempDir dir;
    for (const Case& c : cases) {
        ASSERT_TRUE(write(make_image(16, 16), OutputFormat::jpeg, dir / "out.jpg", c.quality));
        auto segments = jpeg_segments(read_bytes(dir / "out.jpg"));
        ASSERT_EQ(segments.count(0xE0), 1u);
        const std::vector<uint8_t>& app0 = segments.find(0xE0)->second;
        // After the JFIF name and its zero byte come version 1.02, no density unit, a density of 1
        // by 1 and an empty thumbnail.
        EXPECT_EQ(app0, (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
        ASSERT_EQ(segments.count(0xC0), 1u) << "baseline SOF0";
        const std::vector<uint8_t>& sof = segments.find(0xC0)->second;
        // Six bytes for precision, height, width and component count, then three for each of three
        // components. The middle one of those holds the sampling factors, and 0x11 means 1 by 1.
        ASSERT_EQ(sof.size(), 15u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(sof[6 + 3 * k + 1], 0x11) << "component " << k << " sampled 1x1";
        std::vector<uint8_t> tables;
        // Tables may share one DQT segment or have one each, so the payloads are joined before
        // they are examined.
        for (auto [it, end] = segments.equal_range(0xDB); it != end; ++it) tables.insert(tables.end(), it->second.begin(), it->second.end());
        ASSERT_EQ(tables.size(), 2u * 65);
        for (int t = 0; t < 2; ++t) {
            // The high half of this byte is the precision, 0 for 8 bits, and the low half the
            // table number, so the whole byte equals t.
            EXPECT_EQ(tables[t * 65], t) << "8-bit table " << t;
            const auto& standard = t == 0 ? kLuminance : kChrominance;
            for (int z = 0; z < 64; ++z) {
                // At quality 90 the first luminance entry is (16 x 20 + 50) / 100 = 3. The limits
                // matter at the ends: scale 0 would give 0, which is no valid divisor, and scale
                // 5000 would give 800, too large for 8 bits.
                int expected = std::clamp((standard[kZigzag[z]] * c.scale + 50) / 100, 1, 255);
                ASSERT_EQ(tables[t * 65 + 1 + z], expected) << "quality " << int(c.quality) << " table " << t << " entry " << z;
            }
        }
    }
}

TEST(WriteOutput, JpegFlattensOntoWhite) {
    TempDir dir;
    RgbaImage image{16, 8, {}};
    for (int p = 0; p < 128; ++p) {
        // The halves meet at column 8, a boundary between 8x8 JPEG blocks, so each block has one
        // colour and the sharp edge does not disturb the samples.
        bool left = p % 16 < 8;
        image.pixels.insert(image.pixels.end(), {0, 0, 0, uint8_t(left ? 128 : 0)});
    }
    ASSERT_TRUE(write(image, OutputFormat::jpeg, dir / "out.jpg", 100));
    RgbImage decoded = decode_jpeg(read_bytes(dir / "out.jpg"));
    ASSERT_EQ(decoded.pixels.size(), 16u * 8 * 3);
    // Alpha 128 leaves 255 - 128 = 127 of the white under the black. The tolerance of 1 allows for
    // JPEG rounding.
    EXPECT_NEAR(decoded.pixels[(3 * 16 + 3) * 3], 127, 1) << "half-transparent black on white";
    EXPECT_NEAR(decoded.pixels[(3 * 16 + 12) * 3 + 1], 255, 1) << "transparent shows white";
}

TEST(WriteOutput, LossyWebpKeepsAlphaAndFollowsQuality) {
    TempDir dir;
    RgbaImage image = make_image(64, 64);
    // The upper 32 rows are opaque and the lower 32 transparent; the checks below read alpha at
    // row 0 and row 40.
    for (size_t p = 0; p < 64 * 64; ++p) image.pixels[p * 4 + 3] = p < 64 * 32 ? 255 : 0;
    ASSERT_TRUE(write(image, OutputFormat::webp, dir / "q1.webp", 0));
    ASSERT_TRUE(write(image, OutputFormat::webp, dir / "q100.webp", 255));
    std::vector<uint8_t> low = read_bytes(dir / "q1.webp");
    std::vector<uint8_t> high = read_bytes(dir / "q100.webp");
    EXPECT_LT(low.size(), high.size());
    EXPECT_EQ(std::string(high.begin() + 12, high.begin() + 16), "VP8X") << "extended layout for transparency";
    RgbaImage decoded = decode_webp(high);
    ASSERT_EQ(decoded.pixels.size(), image.pixels.size());
    EXPECT_EQ(decoded.pixels[3], 255);
    EXPECT_EQ(decoded.pixels[(64 * 40) * 4 + 3], 0);
}

TEST(WriteOutput, OnePixelInEveryFormat) {
    TempDir dir;
    RgbaImage image{1, 1, {10, 200, 30, 255}};
    EXPECT_TRUE(write(image, OutputFormat::png, dir / "a.png"));
    EXPECT_TRUE(write(image, OutputFormat::jpeg, dir / "a.jpg"));
    EXPECT_TRUE(write(image, OutputFormat::webp, dir / "a.webp"));
    EXPECT_TRUE(write(image, OutputFormat::webp, dir / "b.webp", 90, true));
    // Only the lossless formats can be compared pixel by pixel; for the lossy ones the width has
    // to do.
    EXPECT_EQ(decode_png(read_bytes(dir / "a.png")).pixels, image.pixels);
    EXPECT_EQ(decode_webp(read_bytes(dir / "b.webp")).pixels, image.pixels);
    EXPECT_EQ(decode_jpeg(read_bytes(dir / "a.jpg")).width, 1u);
    EXPECT_EQ(decode_webp(read_bytes(dir / "a.webp")).width, 1u);
}

TEST(WriteOutput, CreatesMissingParentFolders) {
    TempDir dir;
    ASSERT_TRUE(write(make_image(2, 2), OutputFormat::png, dir / "a/b/c/out.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a/b/c/out.png"));
}

TEST(WriteOutput, FileInThePathFailsWithCreateParent) {
    TempDir dir;
    // A regular file stands where a folder would be needed, so creating the parent fails and the
    // message names that parent, not the picture.
    ASSERT_TRUE(write_file(dir / "file", std::string_view("x")));
    auto result = write(make_image(2, 2), OutputFormat::png, dir / "file/sub/out.png");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "create " + (dir / "file/sub").string() + ": Not a directory (os error 20)");
    EXPECT_FALSE(std::filesystem::exists(dir / "file/sub"));
}

struct FailureCase {
    OutputFormat format;
    bool lossless;
    // The expected outermost error text, which names the step that failed.
    const char* context;
};

TEST(WriteOutput, UncreatableDestinationNamesTheStep) {
    const FailureCase cases[] = {{OutputFormat::png, false, "write PNG"},
                                 {OutputFormat::jpeg, false, "create JPEG"},
                                 {OutputFormat::webp, true, "create WebP"},
                                 {OutputFormat::webp, false, "write WebP"}};
    // Nobody, not even the superuser, can create a file at the top of /proc.
    for (const FailureCase& c : cases) {
        auto result = write(make_image(2, 2), c.format, "/proc/cedar-output", 90, c.lossless);
        ASSERT_FALSE(result) << c.context;
        EXPECT_EQ(result.error().message(), c.context);
        // One entry for the step and one for the cause reported by the system.
        EXPECT_EQ(result.error().chain().size(), 2u) << result.error().to_string();
    }
}

// The same formats as in the previous test, but JPEG and lossless WebP now say write instead of
// create, because the failure comes after the file was opened.
TEST(WriteOutput, AFailureAfterTheFileWasCreatedIsAWriteStep) {
    const FailureCase cases[] = {{OutputFormat::png, false, "write PNG"},
                                 {OutputFormat::jpeg, false, "write JPEG"},
                                 {OutputFormat::webp, true, "write WebP"},
                                 {OutputFormat::webp, false, "write WebP"}};
    // The new file is written in full, then cannot take the place of a folder.
    TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    for (const FailureCase& c : cases) {
        auto result = write(make_image(2, 2), c.format, dir / "taken", 90, c.lossless);
        ASSERT_FALSE(result) << c.context;
        EXPECT_EQ(result.error().to_string(), std::string(c.context) + ": Is a directory (os error 21)");
        // The only entry allowed in the folder is the folder taken itself, so a temporary file
        // left beside it would be counted.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
    }
}

TEST(WriteOutput, SizeRefusalLeavesTheDestinationUntouched) {
    struct SizeCase {
        FailureCase failure;
        uint32_t width;
        uint32_t height;
    };
    // The JPEG case is one pixel over libjpeg's side limit of 65500, and the WebP cases are one
    // over that format's limit of 16383. The others have no pixels at all, and the SVG refusal
    // carries the tracer's message without a write step.
    const SizeCase cases[] = {{{OutputFormat::jpeg, false, "write JPEG"}, 65501, 1},
                              {{OutputFormat::jpeg, false, "write JPEG"}, 0, 0},
                              {{OutputFormat::webp, true, "write WebP"}, 1, 16384},
                              {{OutputFormat::webp, true, "write WebP"}, 0, 5},
                              {{OutputFormat::webp, false, "write WebP"}, 16384, 1},
                              {{OutputFormat::png, false, "write PNG"}, 0, 0},
                              {{OutputFormat::svg, false, "vectorize: EmptyImage"}, 0, 0}};
    TempDir dir;
    const std::string before = "existing picture";
    for (const SizeCase& c : cases) {
        // Restored for each case, so that damage done by one case cannot hide or cause a failure
        // in the next.
        ASSERT_TRUE(write_file(dir / "dest", std::string_view(before)));
        auto result = write(make_image(c.width, c.height), c.failure.format, dir / "dest", 90, c.failure.lossless);
        ASSERT_FALSE(result) << c.width << "x" << c.height;
        EXPECT_EQ(result.error().message(), c.failure.context);
        EXPECT_EQ(read_text_file(dir / "dest").value_or(""), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
    }
}

TEST(WriteOutput, SuccessReplacesAnExistingFileWhole) {
    TempDir dir;
    // The old content is much longer than the new picture and is no PNG, so a successful decode
    // shows that it was replaced.
    ASSERT_TRUE(write_file(dir / "dest.png", std::string(100000, 'x')));
    ASSERT_TRUE(write(make_image(3, 3), OutputFormat::png, dir / "dest.png"));
    EXPECT_EQ(decode_png(read_bytes(dir / "dest.png")).pixels, make_image(3, 3).pixels);
}

// Returns the text of the written SVG, or an empty string after a failure, which then fails the
// caller's searches for expected text.
std::string svg_of(const RgbaImage& image, VectorMode mode, const std::filesystem::path& dest) {
    OutputSpec spec;
    spec.format = OutputFormat::svg;
    spec.vector.mode = mode;
    auto written = write_output(image, spec, dest);
    EXPECT_TRUE(written) << written.error().to_string();
    return read_text_file(dest).value_or("");
}

TEST(WriteOutput, SvgTracesTheCappedImageFlattenedOntoWhite) {
    TempDir dir;
    // One pixel over the cap: the width becomes 2048, and the height 10 x 2048 / 2049 rounds back
    // to 10.
    const std::string wide = svg_of(make_image(2049, 10), VectorMode::color, dir / "wide.svg");
    EXPECT_NE(wide.find(" width=\"2048\" height=\"10\">"), std::string::npos) << wide.substr(0, 300);
    EXPECT_NE(wide.find("<path d=\""), std::string::npos);
    RgbaImage clear = make_image(20, 20);
    // The colour bytes stay varied under alpha 0. If they reached the tracer, some would be dark
    // and produce shapes.
    for (size_t p = 0; p < 400; ++p) clear.pixels[p * 4 + 3] = 0;
    const std::string blank = svg_of(clear, VectorMode::bw, dir / "clear.svg");
    EXPECT_NE(blank.find(" width=\"20\" height=\"20\">"), std::string::npos);
    EXPECT_EQ(blank.find("<path"), std::string::npos) << "transparent traces as white: no dark shapes";
}

TEST(WriteOutput, SvgFailuresWriteNoFile) {
    TempDir dir;
    OutputSpec spec;
    spec.format = OutputFormat::svg;
    auto empty = write_output(RgbaImage{}, spec, dir / "empty.svg");
    ASSERT_FALSE(empty);
    // An empty image fails in the tracer before writing begins, so the chain has one entry; the
    // refused destination below fails later and is named as a write step.
    EXPECT_EQ(empty.error().chain(), std::vector<std::string>{"vectorize: EmptyImage"});
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.svg"));
    auto denied = write_output(make_image(4, 4), spec, "/proc/cedar-output.svg");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message(), "write SVG");
}

}  // namespace
}  // namespace cedar
