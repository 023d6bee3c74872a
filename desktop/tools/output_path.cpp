/*
 * Chooses a free file name for a result and writes the picture there without replacing an existing
 * file. write_new_output first has claim_output_path create an empty file under the chosen name,
 * then writes over it, and removes it if writing fails. Holding the name from the start keeps two
 * runs from settling on the same one.
 */
#include "desktop/tools/output_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ranges>

#include "common/utf8.h"
#include "engine/tools/write_output.h"
#include "platform/files.h"

namespace cedar {
namespace {

// Folds ASCII letters and the two slashes only; other bytes must match exactly.
char comparable(char c) {
    if (c == '\\') return '/';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Candidate 1 is the plain name; n > 1 adds "-{n}" before the extension.
std::filesystem::path candidate(const std::filesystem::path& folder, const std::string& base,
                                std::string_view extension, uint32_t n) {
    std::string name = base;
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    name += '.';
    name += extension;
    return folder / name;
}

// True when the file is now ours; false when something of that name already exists, a
// dangling link included.
Result<bool> create_exclusive(const std::filesystem::path& path) {
    // O_EXCL makes the check and the creation one step, so no other process can take the name in
    // between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A taken name is an ordinary answer that sends the caller to the next number; any other
    // failure ends the search.
    if (errno == EEXIST) return false;
    return fail(Error(os_error_text(errno)).context("create " + path_to_text(path)));
}

}  // namespace

std::string_view output_extension(OutputFormat format) {
    // Indexed by the enum's value, so the order here must follow OutputFormat.
    constexpr std::string_view kExtensions[] = {"png", "jpg", "webp", "svg"};
    return kExtensions[static_cast<size_t>(format)];
}

std::string output_stem(const std::filesystem::path& source) {
    const std::filesystem::path name = source.filename();
    if (name.empty() || name == "." || name == "..") return "image";
    // Drops the last extension only: "a.tar.gz" gives "a.tar".
    return path_to_text(name.stem());
}

bool names_source(std::string_view candidate, std::string_view source) {
    return std::ranges::equal(candidate | std::views::transform(comparable),
                              source | std::views::transform(comparable));
}

Result<std::filesystem::path> claim_output_path(const std::string& source, const OutputSpec& output) {
    const std::filesystem::path source_path(source);
    const std::filesystem::path folder = output.dest ? *output.dest : source_path.parent_path();
    const std::string base = output_stem(source_path) + output.suffix;
    const std::string_view extension = output_extension(output.format);
    // A suffix may hold a separator, so the candidates' own folder is the one to create.
    const std::filesystem::path parent = candidate(folder, base, extension, 1).parent_path();
    if (!parent.empty()) TRY(ensure_dir(parent));
    for (uint32_t n = 1;; ++n) {
        std::filesystem::path path = candidate(folder, base, extension, n);
        // Skips the source's own name even when only case differs: for "/p/A.PNG" saved as png
        // with no suffix, "/p/A.png" is passed over and "/p/A-2.png" is tried.
        if (names_source(path_to_text(path), source)) continue;
        if (TRY(create_exclusive(path))) return path;
    }
}

Result<std::filesystem::path> write_new_output(const RgbaImage& image, const std::string& source,
                                               const OutputSpec& output) {
    std::filesystem::path path = TRY(claim_output_path(source, output));
    if (auto written = write_output(image, output, path); !written) {
        // A failed removal is ignored so that the caller gets the write error.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return fail(std::move(written).error());
    }
    return path;
}

}  // namespace cedar
