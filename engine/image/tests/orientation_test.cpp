// The stored orientation, applied on request, from each format that can carry it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;
using testing::TempDir;

// The sides differ so that a quarter turn is visible in the width and height. The ImageMagick
// command in make_files spells the size out as 4x3 and has to change together with these.
constexpr uint32_t kW = 4, kH = 3;

// Unscoped, so that the table below can use the bare names. For value 6 it holds TR, BR, TL: the
// stored top-left pixel ends at the top right, a quarter turn clockwise. Three corners are enough
// to tell all eight turns and mirrorings apart.
enum Corner { TL, TR, BL, BR };

// Where the source's top-left, top-right and bottom-left corners land for each value.
const std::array<Corner, 3> kLanding[9] = {
    {}, {TL, TR, BL}, {TR, TL, BR}, {BR, BL, TR}, {BL, BR, TL}, {TL, BL, TR}, {TR, BR, TL}, {BR, TR, BL}, {BL, TL, BR},
};

std::array<uint8_t, 4> pixel_at(const RgbaImage& image, Corner corner) {
    const uint32_t x = corner == TR || corner == BR ? image.width - 1 : 0;
    const uint32_t y = corner == BL || corner == BR ? image.height - 1 : 0;
    std::array<uint8_t, 4> p;
    // For BR in a 4x3 image x is 3 and y is 2, so the offset is (2 * 4 + 3) * 4 = 44, the last
    // four of 48 bytes.
    std::copy_n(&image.pixels[(static_cast<size_t>(y) * image.width + x) * 4], 4, p.begin());
    return p;
}

// WebP's extended layout: VP8X announcing EXIF, the image chunk of a simple file, EXIF.
Bytes webp_with_exif(const Bytes& simple, const Bytes& exif) {
    Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    // The VP8X payload is 10 bytes: four of flags, then three for each side.
    testing::put_u32_le(body, 10);
    body.insert(body.end(), {0x08, 0, 0, 0});
    // The format stores each side less one in 24 bits, low byte first, so 4x3 is written as 3 and
    // 2.
    for (uint32_t side : {kW - 1, kH - 1})
        body.insert(body.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side >> 16)});
    // Skips the simple file's own 12-byte RIFF header, its size field and WEBP mark included, and
    // keeps the image chunk with its header.
    body.insert(body.end(), simple.begin() + 12, simple.end());
    body.insert(body.end(), {'E', 'X', 'I', 'F'});
    testing::put_u32_le(body, static_cast<uint32_t>(exif.size()));
    body.insert(body.end(), exif.begin(), exif.end());
    // RIFF chunks start at even offsets. The padding byte is left out of the chunk's own size
    // above but counts towards the file size below.
    if (exif.size() % 2) body.push_back(0);
    Bytes file = {'R', 'I', 'F', 'F'};
    // The RIFF size covers all that follows it, the WEBP mark included, which is why body begins
    // with that mark.
    testing::put_u32_le(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Index 0 stays empty because orientations start at 1. The order within each list matters: the
// ImageMagick comparison picks the JPEG as entry 0 and the TIFF as entry 3.
struct OrientedFiles {
    TempDir dir;
    std::vector<std::filesystem::path> files[9];  // by orientation: jpg, png, webp, tif
};

// Fills an out parameter and returns void because ASSERT_EQ can be used only in a function without
// a result.
void make_files(OrientedFiles& out) {
    const auto image = testing::pattern_rgba(kW, kH, true);
    const auto jpeg = *encode_jpeg(drop_alpha(image), 95);
    const auto png = *encode_png(image);
    const auto webp = *encode_webp_lossless(image);
    // Raw pixels have no header, so the command below has to state their size and depth before
    // reading them.
    testing::write_bytes(out.dir / "source.rgba", image.pixels);
    // ImageMagick's names for the orientations, placed so that the index is the stored value.
    const char* names[] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                           "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    std::string tiffs = "cd '" + out.dir.path().string() + "' && convert -respect-parentheses -size 4x3 -depth 8";
    for (int o = 1; o <= 8; ++o) {
        std::string stem = (out.dir / "o").string();
        stem += std::to_string(o);
        // In a JPEG the EXIF data follows a six-byte Exif prefix inside APP1, while PNG and WebP
        // chunks hold the data without it, hence the differing second argument.
        testing::write_bytes(stem + ".jpg", testing::jpeg_with_app1(jpeg, testing::exif_block(o, true)));
        testing::write_bytes(stem + ".png", testing::png_with_chunk(png, "eXIf", testing::exif_block(o, false)));
        testing::write_bytes(stem + ".webp", webp_with_exif(webp, testing::exif_block(o, false)));
        // One convert process writes all eight TIFFs. Each parenthesised group reads the raw
        // pixels, tags them, writes its file and deletes the image, so nothing is carried into the
        // next group.
        tiffs += std::string(" \\( RGBA:source.rgba -orient ") + names[o] + " -write o" + std::to_string(o) +
                 ".tif +delete \\)";
        for (const char* ext : {".jpg", ".png", ".webp", ".tif"}) out.files[o].push_back(stem + ext);
    }
    // The groups leave no image behind, yet convert needs one for its final output, so a single
    // white pixel goes to the null writer.
    ASSERT_EQ(std::system((tiffs + " -size 1x1 xc:white null:").c_str()), 0);
}

TEST(Orientation, EveryValueTurnsEveryFormatUpright) {
    OrientedFiles f;
    make_files(f);
    for (int o = 1; o <= 8; ++o) {
        for (const auto& path : f.files[o]) {
            // The unturned load of the same file is the reference rather than the source pattern,
            // since JPEG does not keep the exact bytes.
            auto plain = load_image(path, false);
            auto turned = load_image(path, true);
            ASSERT_TRUE(plain && turned) << path;
            EXPECT_EQ(plain->width, kW) << path;
            // Values 5 to 8 exchange rows and columns, so 4x3 becomes 3x4; 1 to 4 keep the sides.
            const bool swapped = o >= 5;
            EXPECT_EQ(turned->width, swapped ? kH : kW) << path;
            EXPECT_EQ(turned->height, swapped ? kW : kH) << path;
            const Corner from[] = {TL, TR, BL};
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pixel_at(*turned, kLanding[o][k]), pixel_at(*plain, from[k])) << path << " corner " << k;
            // Sorting whole pixels ignores their position: together with the corner checks, it
            // shows that turning lost, repeated or altered none of them.
            auto sorted = [](Bytes p) {
                std::vector<std::array<uint8_t, 4>> px(p.size() / 4);
                std::memcpy(px.data(), p.data(), p.size());
                std::sort(px.begin(), px.end());
                return px;
            };
            EXPECT_EQ(sorted(turned->pixels), sorted(plain->pixels)) << path;
        }
    }
}

// ImageMagick turns JPEG and TIFF files by their orientation the same way.
TEST(Orientation, AgreesWithImageMagickAutoOrient) {
    OrientedFiles f;
    make_files(f);
    Bytes ours;
    std::string command = "convert";
    for (int o = 1; o <= 8; ++o) {
        for (const auto& path : {f.files[o][0], f.files[o][3]}) {
            auto turned = load_image(path, true);
            ASSERT_TRUE(turned) << path;
            ours.insert(ours.end(), turned->pixels.begin(), turned->pixels.end());
            command += " '" + path.string() + "'";
        }
    }
    // ImageMagick writes the raw pixels of all 16 files one after another in the order of the
    // command line, so ours must be appended in that same order.
    EXPECT_EQ(testing::run_output(command + " -auto-orient -depth 8 RGBA:-"), ours);
}

// Motorola byte order, as many cameras write it.
TEST(Orientation, BigEndianExifIsRead) {
    TempDir dir;
    const auto image = testing::pattern_rgba(kW, kH, true);
    const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0};
    testing::write_bytes(dir / "mm.jpg", testing::jpeg_with_app1(*encode_jpeg(drop_alpha(image), 95), exif));
    auto plain = load_image(dir / "mm.jpg", false);
    auto turned = load_image(dir / "mm.jpg", true);
    ASSERT_TRUE(plain && turned);
    // Orientation 8 read in the wrong byte order would be 0x0800, or 2048, which is no valid
    // orientation; the image would stay 4 wide and fail here.
    EXPECT_EQ(turned->width, kH);
    EXPECT_EQ(pixel_at(*turned, BL), pixel_at(*plain, TL));  // 90 degrees counter-clockwise
}

TEST(Orientation, UnreadableOrMissingMetadataLeavesTheImageAsStored) {
    TempDir dir;
    const auto image = testing::pattern_rgba(kW, kH, true);
    const auto jpeg = *encode_jpeg(drop_alpha(image), 95);
    const auto png = *encode_png(image);
    // Valid values end at 8, so 9 is the first one past them.
    Bytes out_of_range = testing::exif_block(9, true);
    Bytes cut_short = testing::exif_block(6, true);
    // After the six-byte Exif prefix 10 bytes remain, too few for the 12-byte directory entry that
    // would hold the orientation.
    cut_short.resize(16);
    Bytes bad_magic = testing::exif_block(6, true);
    // Index 8 lies past the six-byte prefix and the two byte-order letters, where the TIFF magic
    // number 42 starts.
    bad_magic[8] = 43;
    const Bytes exif = testing::exif_block(6, false);
    Bytes bad_crc = testing::png_with_chunk(png, "eXIf", exif);
    // 33 is the 8-byte PNG signature plus the 25-byte IHDR chunk, after which the EXIF chunk sits.
    // The next 8 are its length and type, then come the data and four CRC bytes, of which index 3
    // is the last.
    bad_crc[33 + 8 + exif.size() + 3] ^= 0xFF;  // last byte of the chunk's CRC
    const std::pair<const char*, Bytes> cases[] = {
        {"range.jpg", testing::jpeg_with_app1(jpeg, out_of_range)},
        {"short.jpg", testing::jpeg_with_app1(jpeg, cut_short)},
        {"magic.jpg", testing::jpeg_with_app1(jpeg, bad_magic)},
        {"garbage.jpg", testing::jpeg_with_app1(jpeg, Bytes{'E', 'x', 'i', 'f', 0, 0, 0xde, 0xad})},
        {"crc.png", bad_crc},
        {"plain.png", png},
        {"plain.gif", *encode_image(drop_alpha(image), ImageFormat::Gif)},
        {"plain.bmp", *encode_image(drop_alpha(image), ImageFormat::Bmp)},
    };
    for (const auto& [name, bytes] : cases) {
        testing::write_bytes(dir / name, bytes);
        auto plain = load_image(dir / name, false);
        auto turned = load_image(dir / name, true);
        ASSERT_TRUE(plain && turned) << name;
        // The damaged blocks built with value 6 would make the image 3 wide if they were obeyed,
        // so an unchanged width shows that they were ignored.
        EXPECT_EQ(turned->width, kW) << name;
        EXPECT_EQ(turned->pixels, plain->pixels) << name;
    }
}

}  // namespace
}  // namespace cedar
