// The text watermark: the system font, the one-line layout and its rendering.

#include <cmath>
#include <string>
#include <vector>

#include "common/numeric.h"
#include "engine/tools/canvas_limit.h"
#include "engine/tools/compositing.h"
#include "engine/tools/watermark.h"
#include "engine/tools/watermark_font.h"
#include "platform/files.h"

namespace cedar {
namespace {

// Unicode scalar values of UTF-8 text; a byte that starts no valid sequence counts as U+FFFD.
std::vector<char32_t> scalar_values(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The high bits of the lead byte give the length; 0 marks a continuation byte or another
        // byte that cannot lead.
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        // The shift leaves just the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. E2 82 AC thus goes 0x2, 0x82, 0x20AC.
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t j = 1; valid && j < length; ++j) {
            const auto next = static_cast<uint8_t>(text[i + j]);
            valid = (next & 0xC0) == 0x80;
            value = value << 6 | (next & 0x3F);
        }
        out.push_back(valid ? value : U'\uFFFD');
        // After a bad sequence only one byte is skipped, so a readable character behind it
        // survives: E2 41 gives U+FFFD and then "A".
        i += valid ? length : 1;
    }
    return out;
}

struct PlacedGlyph {
    uint32_t glyph;
    float x;  // pen position; the baseline is ascent_px for every glyph
};

}  // namespace

Result<const WatermarkFont*> load_watermark_font(ToolsContext& context, std::span<const std::string_view> candidates) {
    if (!context.font) {
        for (std::string_view candidate : candidates) {
            // Another system's path (C:\Windows\...) is not absolute here and would name a file in
            // the working folder; only this system's absolute paths are looked at.
            const std::filesystem::path path(candidate);
            if (!path.is_absolute()) continue;
            auto bytes = read_file_bytes(path);
            if (!bytes) continue;  // missing or unreadable: try the next one
            auto font = parse_font(std::move(*bytes));
            // A file that is no usable outline font is passed over like a missing one, and its
            // error is dropped.
            if (!font) continue;
            context.font = make_cache_slot(std::move(*font));
            break;
        }
    }
    if (!context.font) {
        return fail("No system font found for the text watermark (looked for Segoe UI, Arial and Helvetica)");
    }
    // The pointer is borrowed from the context's slot and must not outlive the font held there.
    return context.font.get();
}

Result<RgbaImage> render_text_watermark(const WatermarkFont& font, std::string_view text, uint32_t size, Color color) {
    const float px = static_cast<float>(std::max<uint32_t>(size, 4));
    const FontMetrics metrics = font_metrics(font);
    // An ascent of 1900 and a descent of -500 at size 48 give k = 48 / 2400 = 0.02, so the
    // baseline lies 38 pixels down and 10 pixels remain below it.
    const float k = px / (metrics.ascent - metrics.descent);
    const float ascent_px = metrics.ascent * k;
    const float descent_px = metrics.descent * k;

    std::vector<PlacedGlyph> line;
    float pen = 0.0f;
    std::optional<uint32_t> previous;
    for (char32_t character : scalar_values(text)) {
        const uint32_t glyph = glyph_for(font, character);
        // Kerning shifts the pen before the glyph is placed, so it changes the gap to the left
        // neighbour; the first glyph has none.
        if (previous) pen += k * glyph_kerning(font, *previous, glyph);
        line.push_back({glyph, pen});
        pen += k * glyph_advance(font, glyph);
        previous = glyph;
    }

    // The width is the sum of advances and kerning, not of ink, so ink past the last advance is
    // cut. Empty text leaves the pen at 0 and still yields one column.
    const uint64_t width = std::max<uint64_t>(saturating_cast<uint64_t>(std::ceil(pen)), 1);
    const uint64_t height = std::max<uint64_t>(saturating_cast<uint64_t>(std::ceil(ascent_px - descent_px)), 1);
    const CanvasSize canvas = TRY(checked_canvas_size(width, height, "watermark"));
    // The colour is set everywhere with alpha 0, so the loop below has only alpha to write.
    RgbaImage mark = filled_image(canvas.width, canvas.height, Color{color.r, color.g, color.b, 0});
    for (const PlacedGlyph& placed : line) {
        auto ink = rasterise_glyph(font, placed.glyph, k, placed.x, ascent_px, canvas.width, canvas.height);
        if (!ink) continue;
        for (uint32_t y = 0; y < ink->height; ++y) {
            for (uint32_t x = 0; x < ink->width; ++x) {
                const float c = ink->coverage[size_t{y} * ink->width + x] / 255.0f;
                const uint8_t a = round_to<uint8_t>(c * color.a);
                // rasterise_glyph has already clipped the ink to this same canvas, which keeps the
                // index inside the pixels.
                uint8_t& alpha = mark.pixels[((ink->top + y) * canvas.width + ink->left + x) * 4 + 3];
                // Where neighbouring glyphs overlap the stronger alpha wins; adding them would
                // make a translucent colour denser at the joins. Coverage 128 with colour alpha
                // 200 gives 100.
                alpha = std::max(alpha, a);
            }
        }
    }
    return mark;
}

}  // namespace cedar
