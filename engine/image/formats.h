#pragma once
// Recognising image formats: by the first bytes of a file and by a file name's extension.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"
#include "engine/image/image.h"

namespace cedar::image_io {

// Every format that is recognised, the six readable ones and those only refused.
enum class KnownFormat { Png, Jpeg, Gif, WebP, Tiff, Bmp, Dds, Ico, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld, Tga };

// The first bytes of a file (at most 16 are needed); none when no signature matches.
std::optional<KnownFormat> format_from_signature(std::span<const uint8_t> head);

// The text after the last "." of the file name, unless that dot starts the name or the
// name is ".."; none for a name without one or ending in ".".
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The format an extension names, ASCII case ignored; none for any other extension.
std::optional<KnownFormat> format_from_extension(const std::string& extension);

// The readable format, or "The image format {name} is not supported".
Result<ImageFormat> readable_format(KnownFormat format);

// "The image format could not be determined".
Error undetermined_format_error();

}  // namespace cedar::image_io
