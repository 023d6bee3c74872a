// Whole documents of busy pictures, held as fingerprints: any change to the tracer's
// output, however small, shows here. Work on the tracer's speed must keep every byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/trace/tests/illustration.h"
#include "engine/trace/trace.h"

namespace cedar {
namespace {

uint64_t fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    // Bytes are taken as unsigned so that values above 127 are not sign-extended into the high
    // bits of the hash. The product wraps modulo 2^64, as FNV-1a needs.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Dark waves with holes, thin strokes, specks of every size and light gaps inside dark
// areas, from a fixed pseudo-random sequence.
RgbaImage busy_drawing(uint32_t width, uint32_t height) {
    // Filling with 255 also sets alpha, which the loop below never writes.
    RgbaImage image{.width = width, .height = height, .pixels = std::vector<uint8_t>(size_t{width} * height * 4, 255)};
    uint32_t state = 12345;
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every run.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            double wave = std::sin(x * 0.045) * std::cos(y * 0.061) + 0.35 * std::sin((x + 2.0 * y) * 0.13);
            // The narrow middle band becomes 127, 130, 124, whose mean of 127 is just under the
            // black-and-white threshold of 128, so a small change in that comparison alters the
            // document.
            uint8_t value = wave > 0.25 ? 20 : wave > 0.2 ? 127 : 240;
            // The second number is drawn only on a hit, so the picture depends on the pixel order
            // and on the exact number of calls; another call anywhere would change every
            // fingerprint taken from it.
            if (next() % 97 == 0) value = uint8_t(next() % 256);
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            // The sums are made as int and clamped before narrowing: 255 gives 255, 255, 252
            // instead of wrapping green round to 2.
            p[0] = value, p[1] = uint8_t(std::min(255, value + 3)), p[2] = uint8_t(std::max(0, value - 3));
        }
    }
    return image;
}

struct Case {
    TraceMode mode;
    TraceDetail detail;
    bool smooth;
    size_t size;
    uint64_t fingerprint;
};

void expect_fingerprints(const RgbaImage& picture, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto svg = trace_to_svg(picture, {.mode = c.mode, .detail = c.detail, .smooth = c.smooth, .max_colors = {}});
        // A failure here leaves only this helper: its remaining cases are skipped, but the calling
        // test goes on.
        ASSERT_TRUE(svg);
        EXPECT_EQ(svg->size(), c.size) << "mode " << int(c.mode) << " detail " << int(c.detail) << " smooth " << c.smooth;
        // On a mismatch the message gives the new size and the hash in hex, the form the tables
        // below use.
        EXPECT_EQ(fnv1a(*svg), c.fingerprint)
            << "mode " << int(c.mode) << " detail " << int(c.detail) << " smooth " << c.smooth << ": "
            << svg->size() << " bytes, 0x" << std::hex << fnv1a(*svg);
    }
}

TEST(TraceFingerprint, BlackAndWhite) {
    expect_fingerprints(busy_drawing(480, 360), {
                                                    {TraceMode::bw, TraceDetail::low, true, 26884, 0x8f274377f2b35f8c},
                                                    {TraceMode::bw, TraceDetail::medium, true, 27848, 0xa30bc012cba503e3},
                                                    {TraceMode::bw, TraceDetail::high, false, 15951, 0x9afce4b97d13a2c9},
                                                });
}

TEST(TraceFingerprint, Colour) {
    expect_fingerprints(testing::flat_illustration(), {
                                                                  {TraceMode::color, TraceDetail::low, true, 2993, 0x94165d9cd93914fa},
                                                                  {TraceMode::color, TraceDetail::high, false, 2873, 0x831517eca123fe6f},
                                                              });
    // The noisy picture in colour too, since the illustration has only flat shapes with blended
    // edges.
    expect_fingerprints(busy_drawing(160, 120), {{TraceMode::color, TraceDetail::medium, true, 9677, 0xdddb6b629ab29baa}});
}

}  // namespace
}  // namespace cedar
