// The signature table and the extension table, with the descriptions of their failures.

#include "engine/image/formats.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/utf8.h"

namespace cedar::image_io {
namespace {

// -1 in a pattern matches any byte.
struct Signature {
    // Wider than a byte so that -1 stays distinct from 0xFF. Entries from `length` on are zero
    // filler and are not compared.
    std::array<int, 16> bytes;
    size_t length;
    KnownFormat format;
};

// N counts the terminating NUL, so "GIF89a" arrives with N = 7 and gives a length of 6.
template <size_t N>
constexpr Signature text_signature(const char (&text)[N], KnownFormat format) {
    Signature s{{}, N - 1, format};
    // The cast keeps a character above 0x7F positive; a negative value would act as a wildcard in
    // `matches`.
    for (size_t i = 0; i + 1 < N; ++i) s.bytes[i] = static_cast<unsigned char>(text[i]);
    return s;
}

// The list may hold at most 16 entries, since the copy does not check the array's size; the
// longest one in the table has 12.
constexpr Signature byte_signature(std::initializer_list<int> bytes, KnownFormat format) {
    Signature s{{}, bytes.size(), format};
    std::copy(bytes.begin(), bytes.end(), s.bytes.begin());
    return s;
}

// Tried in this order; the first match decides.
const Signature kSignatures[] = {
    byte_signature({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, KnownFormat::Png),
    byte_signature({0xFF, 0xD8, 0xFF}, KnownFormat::Jpeg),
    text_signature("GIF89a", KnownFormat::Gif),
    text_signature("GIF87a", KnownFormat::Gif),
    byte_signature({'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'}, KnownFormat::WebP),
    byte_signature({'M', 'M', 0x00, 0x2A}, KnownFormat::Tiff),
    byte_signature({'I', 'I', 0x2A, 0x00}, KnownFormat::Tiff),
    text_signature("DDS ", KnownFormat::Dds),
    text_signature("BM", KnownFormat::Bmp),
    byte_signature({0x00, 0x00, 0x01, 0x00}, KnownFormat::Ico),
    text_signature("#?RADIANCE", KnownFormat::Hdr),
    byte_signature({0x00, 0x00, -1, -1, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, KnownFormat::Avif),
    byte_signature({0x76, 0x2F, 0x31, 0x01}, KnownFormat::OpenExr),
    text_signature("qoif", KnownFormat::Qoi),
    text_signature("P1", KnownFormat::Pnm),
    text_signature("P2", KnownFormat::Pnm),
    text_signature("P3", KnownFormat::Pnm),
    text_signature("P4", KnownFormat::Pnm),
    text_signature("P5", KnownFormat::Pnm),
    text_signature("P6", KnownFormat::Pnm),
    text_signature("P7", KnownFormat::Pnm),
    text_signature("farbfeld", KnownFormat::Farbfeld),
};

// `extension` is written in lower case and without the dot, because `format_from_extension` lowers
// its input and then compares for equality.
struct ExtensionName {
    std::string_view extension;
    KnownFormat format;
};

// TGA is listed only here and has no entry in `kSignatures`, so a file can be recognised as TGA by
// its name but not by its first bytes.
const ExtensionName kExtensions[] = {
    {"png", KnownFormat::Png},     {"apng", KnownFormat::Png},  {"jpg", KnownFormat::Jpeg},
    {"jpeg", KnownFormat::Jpeg},   {"jfif", KnownFormat::Jpeg}, {"gif", KnownFormat::Gif},
    {"webp", KnownFormat::WebP},   {"tif", KnownFormat::Tiff},  {"tiff", KnownFormat::Tiff},
    {"bmp", KnownFormat::Bmp},     {"avif", KnownFormat::Avif}, {"tga", KnownFormat::Tga},
    {"dds", KnownFormat::Dds},     {"ico", KnownFormat::Ico},   {"hdr", KnownFormat::Hdr},
    {"exr", KnownFormat::OpenExr}, {"pbm", KnownFormat::Pnm},   {"pam", KnownFormat::Pnm},
    {"ppm", KnownFormat::Pnm},     {"pgm", KnownFormat::Pnm},   {"pnm", KnownFormat::Pnm},
    {"ff", KnownFormat::Farbfeld}, {"qoi", KnownFormat::Qoi},
};

// Covers each enumerator without a default, which lets a compiler warn when a new one is added;
// the last return serves values outside the enumeration.
std::string_view format_name(KnownFormat format) {
    switch (format) {
        case KnownFormat::Png: return "PNG";
        case KnownFormat::Jpeg: return "JPEG";
        case KnownFormat::Gif: return "GIF";
        case KnownFormat::WebP: return "WebP";
        case KnownFormat::Tiff: return "TIFF";
        case KnownFormat::Bmp: return "BMP";
        case KnownFormat::Dds: return "DDS";
        case KnownFormat::Ico: return "ICO";
        case KnownFormat::Hdr: return "HDR";
        case KnownFormat::Avif: return "AVIF";
        case KnownFormat::OpenExr: return "OpenEXR";
        case KnownFormat::Qoi: return "QOI";
        case KnownFormat::Pnm: return "PNM";
        case KnownFormat::Farbfeld: return "farbfeld";
        case KnownFormat::Tga: return "TGA";
    }
    return "unknown";
}

// A head shorter than the pattern is a mismatch, not an error, so a file of two bytes can still
// match "BM" or "P6". For WebP the bytes 4 to 7 hold the RIFF chunk size, which differs from file
// to file, and the negative entries skip them.
bool matches(const Signature& s, std::span<const uint8_t> head) {
    if (head.size() < s.length) return false;
    for (size_t i = 0; i < s.length; ++i)
        if (s.bytes[i] >= 0 && head[i] != s.bytes[i]) return false;
    return true;
}

// Independent of the locale: bytes outside A to Z, including those of UTF-8 sequences, pass
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<KnownFormat> format_from_signature(std::span<const uint8_t> head) {
    for (const auto& s : kSignatures)
        if (matches(s, head)) return s.format;
    return std::nullopt;
}

std::optional<std::string> file_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    // "a.b.PNG" has its last dot at 3 and yields "PNG" with its case kept. ".png" (dot at 0) and
    // "photo." (nothing after the dot) yield none.
    if (dot == std::string::npos || dot == 0 || name == ".." || dot + 1 == name.size()) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<KnownFormat> format_from_extension(const std::string& extension) {
    std::string lower = extension;
    // Lowers a copy, so the caller keeps the original spelling for its error message.
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    for (const auto& e : kExtensions)
        if (e.extension == lower) return e.format;
    return std::nullopt;
}

Result<ImageFormat> readable_format(KnownFormat format) {
    switch (format) {
        case KnownFormat::Png: return ImageFormat::Png;
        case KnownFormat::Jpeg: return ImageFormat::Jpeg;
        case KnownFormat::Gif: return ImageFormat::Gif;
        case KnownFormat::WebP: return ImageFormat::WebP;
        case KnownFormat::Tiff: return ImageFormat::Tiff;
        case KnownFormat::Bmp: return ImageFormat::Bmp;
        // Recognised formats without a decoder end here, and so does a new `KnownFormat` until it
        // gets its own case.
        default: return fail("The image format " + std::string(format_name(format)) + " is not supported");
    }
}

Error undetermined_format_error() { return Error("The image format could not be determined"); }

}  // namespace cedar::image_io

namespace cedar {

// Runs three lookups in turn, and the first that fails decides the message: "photo" has no
// extension, "photo.xyz" has one that is not in the table, and "photo.tga" names a known format
// that cannot be read. The file itself is not opened, so the path need not exist.
Result<ImageFormat> image_format_from_path(const std::filesystem::path& path) {
    using namespace image_io;
    const auto extension = file_extension(path);
    if (!extension) return fail(undetermined_format_error());
    const auto format = format_from_extension(*extension);
    if (!format)
        return fail("The file extension ." + lossy_utf8(*extension) + " was not recognized as an image format");
    return readable_format(*format);
}

}  // namespace cedar
