#pragma once
// The tools request as plain data: the ten operation records, the small value types they
// carry and the output options of a run. Defaults are the ones a request gets for an
// absent key; nothing here is clamped, each operation applies its own limits.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace cedar {

// Four bytes, straight (not premultiplied) alpha; used directly as a pixel.
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kTransparent{0, 0, 0, 0};

// Each enumeration is held as an 8-bit ordinal; its names, in ordinal order, are its JSON forms.
enum class Anchor : uint8_t { center, top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight };
enum class ResizeMode : uint8_t { fit, fill, pad, longEdge, percent };
enum class UpscaleModel : uint8_t { fast, quality };
enum class OutputFormat : uint8_t { png, jpeg, webp, svg };
enum class VectorMode : uint8_t { color, poster, bw };
enum class VectorDetail : uint8_t { low, medium, high };

inline constexpr std::array<std::string_view, 9> kAnchorNames{
    "center", "top", "bottom", "left", "right", "topLeft", "topRight", "bottomLeft", "bottomRight"};
inline constexpr std::array<std::string_view, 5> kResizeModeNames{"fit", "fill", "pad", "longEdge", "percent"};
inline constexpr std::array<std::string_view, 2> kUpscaleModelNames{"fast", "quality"};
inline constexpr std::array<std::string_view, 4> kOutputFormatNames{"png", "jpeg", "webp", "svg"};
inline constexpr std::array<std::string_view, 3> kVectorModeNames{"color", "poster", "bw"};
inline constexpr std::array<std::string_view, 3> kVectorDetailNames{"low", "medium", "high"};

// Where an anchor sits in the free space around what is placed: fractions across and down.
struct AnchorFractions {
    float fx;
    float fy;
};
AnchorFractions anchor_fractions(Anchor anchor);

// The operation records, fields in declared order (also the order of the array form).
struct Straighten {
    bool operator==(const Straighten&) const = default;
};

struct Trim {
    uint8_t tolerance = 12;
    bool operator==(const Trim&) const = default;
};

struct Crop {
    float ratioW = 1.0f;
    float ratioH = 1.0f;
    Anchor anchor = Anchor::center;
    bool operator==(const Crop&) const = default;
};

struct Resize {
    ResizeMode mode = ResizeMode::fit;
    uint32_t width = 1200;
    uint32_t height = 1200;
    uint32_t longEdge = 1600;
    float percent = 50.0f;
    bool allowEnlarge = false;
    std::optional<Color> background;  // none: transparent
    bool operator==(const Resize&) const = default;
};

struct Upscale {
    uint32_t scale = 2;
    UpscaleModel model = UpscaleModel::fast;
    bool operator==(const Upscale&) const = default;
};

struct Shadow {
    int32_t offsetX = 8;
    int32_t offsetY = 8;
    uint32_t blur = 12;
    float opacity = 0.5f;
    Color color = kBlack;
    uint32_t margin = 16;
    std::optional<Color> background;  // none: transparent canvas
    bool operator==(const Shadow&) const = default;
};

struct Background {
    std::optional<Color> flatten = kWhite;  // none: no flattening
    uint32_t padding = 0;
    std::optional<Color> paddingColor = kWhite;  // none: transparent padding
    uint32_t border = 0;
    Color borderColor = kBlack;
    bool operator==(const Background&) const = default;
};

struct Watermark {
    std::optional<std::string> image;
    std::optional<std::string> text;
    Anchor position = Anchor::bottomRight;
    float scale = 20.0f;
    float opacity = 0.5f;
    uint32_t margin = 24;
    uint32_t size = 48;
    Color color = kWhite;
    bool tile = false;
    bool operator==(const Watermark&) const = default;
};

struct Adjust {
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t saturation = 0;
    uint32_t sharpen = 0;
    bool grayscale = false;
    bool autoLevels = false;
    bool operator==(const Adjust&) const = default;
};

struct Rotate {
    uint32_t degrees = 0;
    bool flipH = false;
    bool flipV = false;
    bool operator==(const Rotate&) const = default;
};

// One tools operation; the alternative's index is the kind's index.
using Op = std::variant<Straighten, Trim, Crop, Resize, Upscale, Shadow, Background, Watermark, Adjust, Rotate>;

inline constexpr std::array<std::string_view, 10> kOpKindNames{
    "straighten", "trim", "crop", "resize", "upscale", "shadow", "background", "watermark", "adjust", "rotate"};

// The name of an operation's kind, as the key `kind` spells it.
inline std::string_view op_kind_name(const Op& op) { return kOpKindNames[op.index()]; }

struct VectorOpts {
    VectorMode mode = VectorMode::poster;
    VectorDetail detail = VectorDetail::medium;
    bool smooth = true;
    std::optional<uint64_t> maxColors;  // none: no limit
};

struct OutputSpec {
    OutputFormat format = OutputFormat::png;
    uint8_t quality = 90;
    bool lossless = false;
    std::string suffix = "-edited";
    std::optional<std::filesystem::path> dest;  // none: the caller places the output
    VectorOpts vector;
};

}  // namespace cedar
