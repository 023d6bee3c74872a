// The EXIF Orientation tag: reading it from an EXIF block and applying its transform.

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/image/codec.h"

namespace cedar::image_io {
namespace {

struct ExifReader {
    std::span<const uint8_t> data;
    bool big_endian = false;

    std::optional<uint32_t> u16(size_t at) const {
        // Offsets come from the file itself, so a read past the end yields no value instead of
        // touching memory. Bytes 01 12 read as 0x0112 when big-endian and 0x1201 when
        // little-endian.
        if (at + 2 > data.size()) return std::nullopt;
        return big_endian ? (data[at] << 8 | data[at + 1]) : (data[at + 1] << 8 | data[at]);
    }
    std::optional<uint32_t> u32(size_t at) const {
        // The more significant half comes first in big-endian data and second in little-endian
        // data.
        auto hi = u16(big_endian ? at : at + 2);
        auto lo = u16(big_endian ? at + 2 : at);
        if (!hi || !lo) return std::nullopt;
        return *hi << 16 | *lo;
    }
};

constexpr uint32_t kOrientationTag = 0x0112;
constexpr uint32_t kTypeShort = 3;

}  // namespace

std::optional<int> exif_orientation(std::span<const uint8_t> exif) {
    static constexpr uint8_t kPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    // Offsets inside the block count from the byte-order mark, so the prefix that JPEG puts before
    // it must go first. A PNG eXIf chunk has no such prefix.
    if (exif.size() >= 6 && std::equal(kPrefix, kPrefix + 6, exif.begin())) exif = exif.subspan(6);
    if (exif.size() < 8) return std::nullopt;
    ExifReader r{exif};
    if (exif[0] == 'M' && exif[1] == 'M') r.big_endian = true;
    else if (exif[0] != 'I' || exif[1] != 'I') return std::nullopt;
    // An empty optional compares unequal to 42, so a failed read is rejected here too.
    if (r.u16(2) != 42u) return std::nullopt;
    const auto ifd = r.u32(4);
    if (!ifd) return std::nullopt;
    const auto count = r.u16(*ifd);
    if (!count) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        // Entries of 12 bytes follow the 2-byte count. With the directory at 8, entry 2 starts at
        // 8 + 2 + 24 = 34.
        const size_t entry = *ifd + 2 + static_cast<size_t>(i) * 12;
        const auto tag = r.u16(entry);
        if (!tag) return std::nullopt;
        if (*tag != kOrientationTag) continue;
        // An entry holds its type at +2, its value count at +4 and its value at +8. A SHORT fills
        // the first two bytes of the value field in either byte order, hence the 16-bit read
        // below.
        if (r.u16(entry + 2) != kTypeShort || r.u32(entry + 4).value_or(0) < 1) return std::nullopt;
        const auto value = r.u16(entry + 8);
        if (!value || *value < 1 || *value > 8) return std::nullopt;
        return static_cast<int>(*value);
    }
    return std::nullopt;
}

RgbaImage apply_orientation(RgbaImage image, int orientation) {
    // Orientation 1 means upright, and it and values out of range return the image untouched.
    if (orientation < 2 || orientation > 8) return image;
    const size_t w = image.width, h = image.height;
    const bool swap = orientation >= 5;
    RgbaImage out{swap ? image.height : image.width, swap ? image.width : image.height,
                  std::vector<uint8_t>(image.pixels.size())};
    const uint8_t* src = image.pixels.data();
    uint8_t* dst = out.pixels.data();
    const size_t ow = out.width, oh = out.height;
    for (size_t y = 0; y < oh; ++y) {
        for (size_t x = 0; x < ow; ++x) {
            size_t sx = x, sy = y;  // the source pixel that lands on (x, y)
            // For orientation 6 and a 3 x 2 source, the output is 2 x 3. Output (0, 0) takes
            // source (0, 1) and output (1, 0) takes source (0, 0), a quarter turn clockwise.
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
            }
            std::memcpy(dst + (y * ow + x) * 4, src + (sy * w + sx) * 4, 4);
        }
    }
    return out;
}

}  // namespace cedar::image_io
