/*
 * Turns the bytes of a font file into a FreeType face, answers layout questions in unscaled font
 * units and draws single glyphs as coverage bitmaps. parse_font comes first; the other functions
 * borrow its face, on which no pixel size is set, so metrics have to be multiplied by k. Drawing
 * loads a glyph into the face's single glyph slot, measures and clips its box, then rescales the
 * points in place. Calls on one font share that slot despite the const reference, so two threads
 * must not draw from it at once.
 */
#include "engine/tools/watermark_font.h"

#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <string>

namespace cedar {
namespace {

constexpr FT_Int32 kUnscaled = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// FT_Error_String gives null when FreeType is built without its error texts, so the bare code is
// the fallback.
std::string freetype_error(FT_Error code) {
    const char* text = FT_Error_String(code);
    return text != nullptr ? std::string(text) : "FreeType error " + std::to_string(code);
}

// The canvas box the scaled outline covers: left and top rounded down, right and bottom up.
struct PixelBox {
    int64_t left, top, right, bottom;
};

// Takes in control points too, so the box may exceed the ink but never cuts it. The outline needs
// at least one point: with none the infinities would remain, and casting them to integers is
// undefined.
PixelBox scaled_box(const FT_Outline& outline, float k, float x, float baseline) {
    float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (int i = 0; i < outline.n_points; ++i) {
        const float px = static_cast<float>(outline.points[i].x) * k + x;
        const float py = baseline - static_cast<float>(outline.points[i].y) * k;
        min_x = std::min(min_x, px), max_x = std::max(max_x, px);
        min_y = std::min(min_y, py), max_y = std::max(max_y, py);
    }
    return {static_cast<int64_t>(std::floor(min_x)), static_cast<int64_t>(std::floor(min_y)),
            static_cast<int64_t>(std::ceil(max_x)), static_cast<int64_t>(std::ceil(max_y))};
}

}  // namespace

Result<WatermarkFont> parse_font(std::vector<uint8_t> bytes) {
    // The bytes move into the font before the face is opened because FreeType keeps a pointer to
    // them. Moving the font later keeps the vector's buffer, so that pointer stays good.
    WatermarkFont font{std::move(bytes), nullptr, nullptr};
    FT_Library library = nullptr;
    if (FT_Error error = FT_Init_FreeType(&library)) return fail(freetype_error(error));
    font.library.reset(library);
    FT_Face face = nullptr;
    if (FT_Error error = FT_New_Memory_Face(library, font.bytes.data(), static_cast<FT_Long>(font.bytes.size()), 0, &face)) {
        return fail(freetype_error(error));
    }
    font.face.reset(face);
    // The height check also guards render_text_watermark, which divides by ascender minus
    // descender.
    if (!FT_IS_SCALABLE(face) || face->ascender - face->descender <= 0) return fail("not an outline font");
    return font;
}

FontMetrics font_metrics(const WatermarkFont& font) {
    return {static_cast<float>(font.face->ascender), static_cast<float>(font.face->descender)};
}

uint32_t glyph_for(const WatermarkFont& font, char32_t character) {
    return FT_Get_Char_Index(font.face.get(), character);
}

float glyph_advance(const WatermarkFont& font, uint32_t glyph) {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(font.face.get(), glyph, kUnscaled, &advance) != 0) return 0.0f;
    return static_cast<float>(advance);
}

float glyph_kerning(const WatermarkFont& font, uint32_t left, uint32_t right) {
    if (!FT_HAS_KERNING(font.face.get())) return 0.0f;
    FT_Vector delta{};
    if (FT_Get_Kerning(font.face.get(), left, right, FT_KERNING_UNSCALED, &delta) != 0) return 0.0f;
    return static_cast<float>(delta.x);
}

std::optional<GlyphCoverage> rasterise_glyph(const WatermarkFont& font, uint32_t glyph, float k, float x,
                                             float baseline, uint32_t canvas_width, uint32_t canvas_height) {
    FT_Face face = font.face.get();
    if (FT_Load_Glyph(face, glyph, kUnscaled) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    FT_Outline& outline = face->glyph->outline;
    if (outline.n_points == 0) return std::nullopt;  // a space
    PixelBox box = scaled_box(outline, k, x, baseline);
    // Only the part on the canvas is drawn; the rasteriser still counts the outline
    // beyond the cut, so the coverage of every drawn pixel is that of the whole glyph.
    box.left = std::max<int64_t>(box.left, 0), box.top = std::max<int64_t>(box.top, 0);
    box.right = std::min<int64_t>(box.right, canvas_width), box.bottom = std::min<int64_t>(box.bottom, canvas_height);
    if (box.left >= box.right || box.top >= box.bottom) return std::nullopt;

    // Into the clip box's frame in 26.6 fixed point, y up from its bottom edge.
    for (int i = 0; i < outline.n_points; ++i) {
        // With k 0.02, x 10.3 and box.left 10, a point at 500 units lands at 10.3 and is stored as
        // 659 sixty-fourths. This overwrites the slot's outline, so the box must be measured first
        // and the glyph loaded anew for each drawing.
        const float px = static_cast<float>(outline.points[i].x) * k + x - static_cast<float>(box.left);
        const float py = static_cast<float>(box.bottom) - (baseline - static_cast<float>(outline.points[i].y) * k);
        outline.points[i].x = std::lround(px * 64.0f);
        outline.points[i].y = std::lround(py * 64.0f);
    }
    GlyphCoverage out{box.left, box.top, static_cast<uint32_t>(box.right - box.left),
                      static_cast<uint32_t>(box.bottom - box.top), {}};
    // The rasteriser writes only where the outline has coverage, so the zeros are what pixels
    // outside it keep.
    out.coverage.assign(size_t{out.width} * out.height, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = out.height;
    bitmap.width = out.width;
    bitmap.pitch = static_cast<int>(out.width);  // positive: the first row is the top one
    bitmap.buffer = out.coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(font.library.get(), &outline, &bitmap) != 0) return std::nullopt;
    return out;
}

}  // namespace cedar
