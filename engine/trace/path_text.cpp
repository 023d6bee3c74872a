#include "engine/trace/path_text.h"

#include <cstdint>
#include <span>
#include <string>

#include "common/numeric.h"

namespace cedar::trace {

// Built from the whole number of hundredths: printf's exact decimal expansion was the
// slowest step of writing a large path. Coordinates stay far inside 64 bits.
std::string format_number(double value) {
    const int64_t hundredths = round_to<int64_t>(value * 100.0);
    if (hundredths == 0) return "0";
    const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    std::string text = hundredths < 0 ? "-" : "";
    if (magnitude >= 100) text += std::to_string(magnitude / 100);
    const uint64_t fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

namespace {

// A command letter followed by its numbers; "," between numbers unless the next
// begins with "-".
std::string command_text(char letter, std::span<const Point> points, Point origin) {
    std::string text(1, letter);
    bool first = true;
    for (const Point& p : points) {
        for (double v : {p.x - origin.x, p.y - origin.y}) {
            std::string number = format_number(v);
            if (!first && number.front() != '-') text += ',';
            text += number;
            first = false;
        }
    }
    return text;
}

std::string shorter_form(char absolute, std::span<const Point> points, Point current) {
    std::string abs_text = command_text(absolute, points, Point{});
    std::string rel_text = command_text(static_cast<char>(absolute + ('a' - 'A')), points, current);
    return rel_text.size() < abs_text.size() ? rel_text : abs_text;
}

}  // namespace

std::string path_data(const std::vector<SubPath>& subpaths) {
    using Kind = PathCommand::Kind;
    std::string text;
    Point current, start;
    bool first_move = true;
    for (const SubPath& subpath : subpaths) {
        for (const PathCommand& command : subpath) {
            switch (command.kind) {
                case Kind::move_to:
                    text += first_move ? command_text('M', std::span(command.p, 1), Point{})
                                       : shorter_form('M', std::span(command.p, 1), current);
                    first_move = false;
                    current = start = command.p[0];
                    break;
                case Kind::line_to:
                    text += shorter_form('L', std::span(command.p, 1), current);
                    current = command.p[0];
                    break;
                case Kind::cubic_to:
                    text += shorter_form('C', std::span(command.p, 3), current);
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
