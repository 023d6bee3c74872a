/*
 * Splits the bytes of a file descriptor into lines. next_line searches the buffer for a feed and
 * calls fill until one turns up or the input ends; `start_` marks the first byte not yet returned
 * and `scan_from_` where the search resumes.
 */
#include "quillbridge/line_reader.h"

#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"

namespace cedar {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

bool LineReader::fill() {
    if (at_end_) return false;
    // Returned lines are dropped before reading, so both offsets must shift down with the text.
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
        // The bytes so far hold no feed, so a long line is not searched again after each read.
        scan_from_ = buffer_.size();
        if (!fill()) break;
    }
    // Text left without a final feed still counts as a line.
    if (feed == std::string::npos && start_ == buffer_.size()) return std::nullopt;
    size_t end = feed == std::string::npos ? buffer_.size() : feed;
    std::string line = buffer_.substr(start_, end - start_);
    if (feed != std::string::npos) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        end += 1;
    }
    start_ = scan_from_ = end;
    // One line of invalid UTF-8 ends the input for good: the buffered rest is skipped and nothing
    // more is read.
    if (!is_valid_utf8(line)) {
        at_end_ = true;
        start_ = scan_from_ = buffer_.size();
        return std::nullopt;
    }
    return line;
}

bool is_blank_line(std::string_view line) { return trim_white_space(line).empty(); }

}  // namespace cedar
