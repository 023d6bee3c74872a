#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <random>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::pattern_rgba;

struct SizeCase {
    uint32_t in_w, in_h, out_w, out_h;
};

const SizeCase kSizes[] = {{7, 5, 3, 11}, {4, 3, 1, 1}, {1, 1, 9, 4}, {64, 48, 17, 13}, {5, 9, 40, 2}, {3, 3, 3, 7}};

TEST(ResizeImage, FlatImageStaysFlatUpToTheEdges) {
    for (auto filter : {ResizeFilter::CatmullRom, ResizeFilter::Lanczos3}) {
        for (const auto& s : kSizes) {
            RgbaImage flat{s.in_w, s.in_h, {}};
            for (size_t i = 0; i < size_t{s.in_w} * s.in_h; ++i)
                flat.pixels.insert(flat.pixels.end(), {200, 13, 255, 77});
            auto out = resize_image(flat, s.out_w, s.out_h, filter);
            ASSERT_TRUE(out);
            ASSERT_EQ(out->pixels.size(), size_t{s.out_w} * s.out_h * 4);
            for (size_t i = 0; i < out->pixels.size(); i += 4) {
                ASSERT_EQ(out->pixels[i], 200);
                ASSERT_EQ(out->pixels[i + 1], 13);
                ASSERT_EQ(out->pixels[i + 2], 255);
                ASSERT_EQ(out->pixels[i + 3], 77);
            }
        }
    }
}

TEST(ResizeImage, SameSizeIsAnExactCopy) {
    const auto image = pattern_rgba(9, 7);
    for (auto filter : {ResizeFilter::CatmullRom, ResizeFilter::Lanczos3}) {
        auto out = resize_image(image, 9, 7, filter);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixels, image.pixels);
    }
}

// Straight alpha: each channel, alpha too, is filtered as if it were an image of its own.
TEST(ResizeImage, ChannelsAreFilteredIndependently) {
    const auto image = pattern_rgba(13, 11);
    auto rgba = resize_image(image, 6, 19, ResizeFilter::Lanczos3);
    ASSERT_TRUE(rgba);
    for (int c = 0; c < 4; ++c) {
        GrayImage plane{13, 11, {}};
        for (size_t i = c; i < image.pixels.size(); i += 4) plane.pixels.push_back(image.pixels[i]);
        auto out = resize_image(plane, 6, 19, ResizeFilter::Lanczos3);
        ASSERT_TRUE(out);
        for (size_t i = 0; i < out->pixels.size(); ++i) ASSERT_EQ(out->pixels[i], rgba->pixels[i * 4 + c]) << c;
    }
    auto rgb = resize_image(drop_alpha(image), 6, 19, ResizeFilter::Lanczos3);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->pixels, drop_alpha(*rgba).pixels);
}

// Noise, so that a changed weight, sum order or rounding anywhere changes the bytes.
std::vector<uint8_t> noise(size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = 2463534242u;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

struct DigestCase {
    uint32_t in_w, in_h, out_w, out_h;
    ResizeFilter filter;
    int channels;
    uLong crc;  // of the result's pixels
};

template <class Image>
uLong resized_crc(const DigestCase& c) {
    const Image image{c.in_w, c.in_h, noise(size_t{c.in_w} * c.in_h * c.channels)};
    auto out = resize_image(image, c.out_w, c.out_h, c.filter);
    if (!out || out->pixels.size() != size_t{c.out_w} * c.out_h * c.channels) return 0;
    return crc32(0, out->pixels.data(), static_cast<uInt>(out->pixels.size()));
}

// The bytes of the two-pass resampler with a whole 8-bit intermediate, which the streamed
// passes must reproduce exactly: each pass order, one pass alone, one side growing while
// the other shrinks, thin pictures, and sizes that run on several threads.
TEST(ResizeImage, StreamedPassesGiveTheBytesOfWholePasses) {
    constexpr auto L = ResizeFilter::Lanczos3;
    constexpr auto C = ResizeFilter::CatmullRom;
    const DigestCase cases[] = {
        {640, 480, 157, 119, L, 4, 1373995713u}, {97, 61, 301, 233, C, 4, 329319492u},
        {300, 200, 300, 77, L, 4, 2910488714u},  {300, 200, 123, 200, L, 4, 4217848920u},
        {250, 90, 90, 250, L, 3, 2989043107u},   {1000, 700, 400, 280, L, 3, 1437929444u},
        {333, 517, 1000, 1600, C, 1, 3722127112u}, {2, 900, 1, 301, L, 4, 889358146u},
        {800, 3, 801, 2, C, 4, 595458403u},      {37, 1000, 12, 5, L, 1, 3405454112u},
        {120, 90, 500, 40, C, 4, 3932704926u},   {1600, 1200, 1600, 1199, L, 4, 3175844592u},
        // Strong reductions with rows wider than a few chunks of columns, and one whose
        // row ends in part of a chunk.
        {2000, 1500, 320, 240, L, 4, 529585079u}, {1001, 757, 160, 119, L, 4, 2192613120u},
        {981, 731, 400, 298, L, 4, 2372331223u}, {1503, 997, 241, 160, L, 3, 1714874736u},
        {2050, 600, 330, 97, L, 1, 2352084637u},
    };
    // Strips follow the thread count, so each shape runs on several.
    const int default_threads = omp_get_max_threads();
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        for (const auto& c : cases) {
            const uLong crc = c.channels == 1   ? resized_crc<GrayImage>(c)
                              : c.channels == 3 ? resized_crc<RgbImage>(c)
                                                : resized_crc<RgbaImage>(c);
            EXPECT_EQ(crc, c.crc) << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h << " channels "
                                  << c.channels << ", threads " << threads;
        }
    }
    omp_set_num_threads(default_threads);
}

TEST(ResizeImage, ZeroSidesAreRefused) {
    const auto image = pattern_rgba();
    EXPECT_FALSE(resize_image(image, 0, 3, ResizeFilter::CatmullRom));
    EXPECT_FALSE(resize_image(image, 3, 0, ResizeFilter::Lanczos3));
    EXPECT_FALSE(resize_image(RgbaImage{}, 3, 3, ResizeFilter::Lanczos3));
    RgbaImage lying{4, 3, std::vector<uint8_t>(5)};
    EXPECT_FALSE(resize_image(lying, 2, 2, ResizeFilter::Lanczos3));
}

// ImageMagick's Catrom and Lanczos filters are the same kernels with the same widening
// and normalisation; its arithmetic is finer (16-bit), so a byte or two of difference is
// expected, never more. Overshoot is clipped between the passes, so the comparison is
// with ImageMagick taking one pass at a time, in either order: ours takes the cheaper.
TEST(ResizeImage, AgreesWithImageMagick) {
    testing::TempDir dir;
    std::mt19937 random(7);
    RgbImage image{61, 47, {}};
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                image.pixels.push_back(static_cast<uint8_t>((x * 4 + y * 3 + c * 50) % 256 / 2 + random() % 128));
    auto png = encode_png(image);
    ASSERT_TRUE(png);
    const auto source = dir / "source.png";
    testing::write_bytes(source, *png);
    const struct {
        ResizeFilter filter;
        const char* name;
        uint32_t w, h;
    } cases[] = {{ResizeFilter::Lanczos3, "Lanczos", 17, 13},
                 {ResizeFilter::Lanczos3, "Lanczos", 150, 20},
                 {ResizeFilter::CatmullRom, "Catrom", 122, 94},
                 {ResizeFilter::CatmullRom, "Catrom", 23, 31}};
    for (const auto& c : cases) {
        auto ours = resize_image(image, c.w, c.h, c.filter);
        ASSERT_TRUE(ours);
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h) + "! -depth 8 RGB:-";
        const std::string run = "convert '" + source.string() + "' -filter " + c.name + " -resize ";
        int best = 255;
        for (const std::string& first : {std::to_string(c.w) + "x" + std::to_string(image.height) + "!",
                                         std::to_string(image.width) + "x" + std::to_string(c.h) + "!"}) {
            const auto theirs = testing::run_output(run + first + " -resize " + size);
            ASSERT_EQ(theirs.size(), ours->pixels.size()) << c.name;
            int worst = 0;
            for (size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(theirs[i] - ours->pixels[i]));
            best = std::min(best, worst);
        }
        EXPECT_LE(best, 2) << c.name << " " << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace cedar
