// TIFF samples wider than 16 bits: floating-point ones are clamped to 0–1, and every kind
// is scaled to 8 bits with rounding.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/image/image.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::TempDir;

// One grey row of `samples`, each stored as `bits` wide of `format`, written with libtiff.
template <class Sample>
void write_grey_row(const std::filesystem::path& path, const std::vector<Sample>& samples, uint16_t format) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(samples.size()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The width comes from the C++ type, so the format passed in has to suit it: IEEE floating
    // point for float and double, unsigned for uint32_t.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<int>(sizeof(Sample) * 8));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    // TIFFWriteScanline takes a pointer to mutable data and may alter the row, so it gets a copy.
    std::vector<Sample> row = samples;
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
    TIFFClose(tif);
}

// Expected pixels for a grey row without alpha: each value fills red, green and blue, and alpha is
// opaque.
std::vector<uint8_t> greys(std::initializer_list<uint8_t> values) {
    std::vector<uint8_t> out;
    for (uint8_t v : values) out.insert(out.end(), {v, v, v, 255});
    return out;
}

TEST(TiffSamples, FloatsAreClampedAndScaledAndWideIntegersScaled) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 * 255 is 127.5 and rounds up to 128, and 0.2 gives 51. Values below 0 and NaN end at 0,
    // and 7.0 at 255.
    write_grey_row<float>(dir / "f32.tif", {-0.5f, 0.0f, 0.5f, 0.2f, 1.0f, 7.0f, nan}, SAMPLEFORMAT_IEEEFP);
    // 0.999 * 255 is about 254.7, so the expected 255 tells rounding from truncation.
    write_grey_row<double>(dir / "f64.tif", {-2.0, 0.0, 0.5, 0.2, 1.0, 1.5, 0.999}, SAMPLEFORMAT_IEEEFP);
    // 0x33333333 is exactly a fifth of the largest value, giving 51, and 0x80000000 lies just
    // above half, giving 128.
    write_grey_row<uint32_t>(dir / "u32.tif", {0u, 0x80000000u, 0x33333333u, 0xFFFFFFFFu}, SAMPLEFORMAT_UINT);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"f32.tif", greys({0, 0, 128, 51, 255, 255, 0})},
        {"f64.tif", greys({0, 0, 128, 51, 255, 255, 255})},
        {"u32.tif", greys({0, 128, 51, 255})},
    };
    for (const auto& [name, expected] : cases) {
        auto loaded = load_image(dir / name, false);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().to_string();
        EXPECT_EQ(loaded->pixels, expected) << name;
    }
}

}  // namespace
}  // namespace cedar
