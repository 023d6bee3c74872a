#include "quillbridge/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/utf8.h"

namespace cedar {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes one code point of valid UTF-8 at `pos` and advances past it.
uint32_t decode_at(std::string_view s, size_t& pos) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b0 = byte(pos);
    size_t extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b0 : b0 & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) c = (c << 6) | (byte(pos + k) & 0x3F);
    pos += extra + 1;
    return c;
}

}  // namespace

bool LineReader::fill() {
    if (at_end_) return false;
    buffer_.erase(0, start_);
    scan_from_ -= start_;
    start_ = 0;
    size_t old_size = buffer_.size();
    buffer_.resize(old_size + kReadChunk);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + old_size, kReadChunk);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n <= 0) at_end_ = true;  // end of input and read errors end the input alike
    return n > 0;
}

std::optional<std::string> LineReader::next_line() {
    size_t feed;
    while ((feed = buffer_.find('\n', scan_from_)) == std::string::npos) {
        scan_from_ = buffer_.size();
        if (!fill()) break;
    }
    if (feed == std::string::npos && start_ == buffer_.size()) return std::nullopt;
    size_t end = feed == std::string::npos ? buffer_.size() : feed;
    std::string line = buffer_.substr(start_, end - start_);
    if (feed != std::string::npos) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        end += 1;
    }
    start_ = scan_from_ = end;
    if (!is_valid_utf8(line)) {
        at_end_ = true;
        start_ = scan_from_ = buffer_.size();
        return std::nullopt;
    }
    return line;
}

bool is_blank_line(std::string_view line) {
    size_t pos = 0;
    while (pos < line.size()) {
        if (!is_unicode_space(decode_at(line, pos))) return false;
    }
    return true;
}

}  // namespace cedar
