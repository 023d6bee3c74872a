#pragma once
// The watermark operation: a picture file scaled relative to the image, or one line of
// text in a system font, laid over the image once at an anchor or tiled as a brick
// pattern, with an opacity.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/error.h"
#include "engine/image/image_types.h"
#include "engine/tools/tool_types.h"
#include "engine/tools/tools_context.h"

namespace cedar {

// Where the text watermark looks for a font, in this order; the first file that can be
// read and parsed wins. Paths that are not absolute on this system are passed over.
inline constexpr std::array<std::string_view, 4> kWatermarkFontPaths{
    "C:\\Windows\\Fonts\\segoeui.ttf", "C:\\Windows\\Fonts\\arial.ttf", "/System/Library/Fonts/Helvetica.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// The operation: an image of the same size, the mark laid over it. A usable `image` path
// wins over `text`; with neither (or both blank) the image comes back unchanged. Errors:
// "open watermark {path}" with its cause, "No system font found for the text watermark
// (looked for Segoe UI, Arial and Helvetica)", and a mark beyond the canvas pixel cap.
Result<RgbaImage> apply_watermark(RgbaImage image, const Watermark& entry, ToolsContext& context);

// The context's font, parsed from the first usable file of `candidates` on first use and
// kept with the context; a failed search is repeated next time.
Result<const WatermarkFont*> load_watermark_font(ToolsContext& context,
                                                 std::span<const std::string_view> candidates = kWatermarkFontPaths);

// One line of text: `size` (at least 4) is the pixel height from the font's ascent to its
// descent; glyphs are placed by advance and kerning. Every pixel has the colour's R, G, B;
// alpha is the glyph coverage times the colour's alpha.
Result<RgbaImage> render_text_watermark(const WatermarkFont& font, std::string_view text, uint32_t size, Color color);

// `image` with `mark` blended over it with the entry's opacity: once at the
// anchored place inside the margins, or, with `tile`, in rows one mark plus a margin
// apart, every other row shifted by half a step.
RgbaImage place_watermark(RgbaImage image, const RgbaImage& mark, const Watermark& entry);

}  // namespace cedar
