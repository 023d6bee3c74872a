#include "engine/trace/path_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/numeric.h"

namespace cedar::trace {

namespace {

// The longest number text: a sign, 19 digits of hundredths, and the point.
constexpr size_t kMaxNumberText = 24;

// Built from the whole number of hundredths: printf's exact decimal expansion was the
// slowest step of writing a large path. Coordinates stay far inside 64 bits. Writes at
// `out` (room for kMaxNumberText characters) and answers the end.
char* write_number(char* out, double value) {
    const int64_t hundredths = round_to<int64_t>(value * 100.0);
    if (hundredths == 0) {
        *out = '0';
        return out + 1;
    }
    const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    if (hundredths < 0) *out++ = '-';
    if (magnitude >= 100) out = std::to_chars(out, out + kMaxNumberText, magnitude / 100).ptr;
    const uint64_t fraction = magnitude % 100;
    if (fraction != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) *out++ = static_cast<char>('0' + fraction % 10);
    }
    return out;
}

// The text of one command, kept on the stack: a path has a command for every few
// pixels of outline, and a string of its own for each cost more than the writing.
struct CommandText {
    char text[1 + 6 * (kMaxNumberText + 1)];  // a letter and up to three points
    size_t size = 0;
    std::string_view view() const { return {text, size}; }
};

// A command letter followed by its numbers; "," between numbers unless the next
// begins with "-".
CommandText command_text(char letter, std::span<const Point> points, Point origin) {
    CommandText out;
    char* end = out.text;
    *end++ = letter;
    bool first = true;
    for (const Point& p : points) {
        for (double v : {p.x - origin.x, p.y - origin.y}) {
            char number[kMaxNumberText];
            char* number_end = write_number(number, v);
            if (!first && number[0] != '-') *end++ = ',';
            end = std::copy(number, number_end, end);
            first = false;
        }
    }
    out.size = static_cast<size_t>(end - out.text);
    return out;
}

CommandText shorter_form(char absolute, std::span<const Point> points, Point current) {
    CommandText abs_text = command_text(absolute, points, Point{});
    CommandText rel_text = command_text(static_cast<char>(absolute + ('a' - 'A')), points, current);
    return rel_text.size < abs_text.size ? rel_text : abs_text;
}

}  // namespace

std::string format_number(double value) {
    char text[kMaxNumberText];
    return std::string(text, write_number(text, value));
}

std::string path_data(const std::vector<SubPath>& subpaths) {
    using Kind = PathCommand::Kind;
    std::string text;
    Point current, start;
    bool first_move = true;
    for (const SubPath& subpath : subpaths) {
        for (const PathCommand& command : subpath) {
            switch (command.kind) {
                case Kind::move_to:
                    text += (first_move ? command_text('M', std::span(command.p, 1), Point{})
                                        : shorter_form('M', std::span(command.p, 1), current))
                                .view();
                    first_move = false;
                    current = start = command.p[0];
                    break;
                case Kind::line_to:
                    text += shorter_form('L', std::span(command.p, 1), current).view();
                    current = command.p[0];
                    break;
                case Kind::cubic_to:
                    text += shorter_form('C', std::span(command.p, 3), current).view();
                    current = command.p[2];
                    break;
                case Kind::close:
                    text += 'Z';
                    current = start;
                    break;
            }
        }
    }
    return text;
}

}  // namespace cedar::trace
