#pragma once
// Splits the protocol input into lines.

#include <optional>
#include <string>
#include <string_view>

namespace cedar {

class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed (and one carriage return before it); the last
    // line may lack the line feed. Nothing at the end of the input, on a read error, or
    // for a line that is not valid UTF-8: each of those ends the conversation.
    std::optional<std::string> next_line();

private:
    bool fill();

    int fd_;
    std::string buffer_;
    size_t start_ = 0;      // where the unread part of buffer_ begins
    size_t scan_from_ = 0;  // the unread bytes before this hold no line feed
    bool at_end_ = false;
};

// True for an empty line and for one made only of Unicode white space.
bool is_blank_line(std::string_view line);

}  // namespace cedar
