// Mutated files of every format: the loaders answer an image or an error, never crash.
// Run under the sanitizer build too, where a bad read or a leak fails the test.

#include <gtest/gtest.h>

#include <random>

#include "engine/image/image.h"
#include "image_fixtures.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::Bytes;

Bytes mutate(Bytes bytes, std::mt19937& random) {
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    switch (random() % 4) {
        case 0:  // a few flipped bytes
            for (int i = 0, n = 1 + pick(4); i < n; ++i)
                bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1 + pick(255));
            break;
        case 1:  // cut short
            bytes.resize(pick(bytes.size()));
            break;
        case 2: {  // a run of extreme values, where sizes and offsets live
            const uint8_t value = (const uint8_t[]){0x00, 0xFF, 0x7F, 0x80}[pick(4)];
            const size_t at = pick(std::min<size_t>(bytes.size(), 64));
            for (size_t i = at; i < std::min(bytes.size(), at + 1 + pick(4)); ++i) bytes[i] = value;
            break;
        }
        default: {  // bytes inserted in the middle
            const size_t at = pick(bytes.size());
            bytes.insert(bytes.begin() + at, 1 + pick(16), static_cast<uint8_t>(random()));
        }
    }
    return bytes;
}

TEST(Fuzz, MutatedFilesNeverCrashTheLoaders) {
    testing::TempDir dir;
    const auto image = testing::pattern_rgb(16, 12);
    const std::pair<ImageFormat, const char*> formats[] = {
        {ImageFormat::Png, "f.png"},   {ImageFormat::Jpeg, "f.jpg"}, {ImageFormat::Gif, "f.gif"},
        {ImageFormat::WebP, "f.webp"}, {ImageFormat::Tiff, "f.tif"}, {ImageFormat::Bmp, "f.bmp"},
    };
    std::vector<std::pair<Bytes, const char*>> seeds;
    for (const auto& [format, name] : formats) seeds.emplace_back(*encode_image(image, format), name);
    seeds.emplace_back(testing::rle_bmp(16, 12, 8, {5, 1, 0, 3, 4, 5, 6, 0, 0, 2, 3, 1, 2, 200, 7, 0, 1}), "rle.bmp");
    std::mt19937 random(20261216);
    for (const auto& [original, name] : seeds) {
        const auto path = dir / name;
        for (int round = 0; round < 150; ++round) {
            testing::write_bytes(path, mutate(original, random));
            for (const auto& result : {load_image(path, true), open_image_by_extension(path)}) {
                if (!result) continue;
                ASSERT_EQ(result->pixels.size(), size_t{result->width} * result->height * 4) << name;
            }
        }
    }
}

}  // namespace
}  // namespace cedar
