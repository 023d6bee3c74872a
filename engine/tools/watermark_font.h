#pragma once
// The parsed watermark font over FreeType, and what the text layout asks of it. Font
// metrics are in font units; glyphs are drawn at a pixel scale k (pixels per font unit).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/error.h"
#include "engine/tools/tools_context.h"

namespace cedar {

struct FreeTypeLibraryRelease {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FreeTypeFaceRelease {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

struct WatermarkFont {
    std::vector<uint8_t> bytes;  // FreeType reads the face from these as long as it lives
    std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryRelease> library;
    std::unique_ptr<FT_FaceRec_, FreeTypeFaceRelease> face;  // released before the library
};

// The first font of the file's bytes (face 0, also of a collection).
Result<WatermarkFont> parse_font(std::vector<uint8_t> bytes);

struct FontMetrics {
    float ascent;   // above the baseline
    float descent;  // below the baseline, negative
};

FontMetrics font_metrics(const WatermarkFont& font);
// 0, the missing-glyph symbol, when the font has no glyph for the character.
uint32_t glyph_for(const WatermarkFont& font, char32_t character);
float glyph_advance(const WatermarkFont& font, uint32_t glyph);
// From the font's kerning table; 0 when it has none for the pair.
float glyph_kerning(const WatermarkFont& font, uint32_t left, uint32_t right);

// Coverage of one glyph inside a clip box of the canvas: one byte a pixel (0 outside the
// outline, 255 fully inside), `width` x `height` pixels whose top-left is (left, top).
struct GlyphCoverage {
    int64_t left = 0;
    int64_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> coverage;
};

// The glyph drawn at scale k with its origin at (x, baseline), cut to the canvas of
// canvas_width x canvas_height; none for a glyph without outline or ink on the canvas.
std::optional<GlyphCoverage> rasterise_glyph(const WatermarkFont& font, uint32_t glyph, float k, float x,
                                             float baseline, uint32_t canvas_width, uint32_t canvas_height);

}  // namespace cedar
