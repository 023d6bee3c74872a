#include "telemetry/foreign_text.h"

namespace cedar {
namespace {

constexpr std::string_view kPathMark = "<path>";

// The character that ends a path opened right after `opener`; 0 when none is special.
char closer_of(char opener) {
    switch (opener) {
        case '"': return '"';
        case '\'': return '\'';
        case '`': return '`';
        case '[': return ']';
        case '(': return ')';
        case '<': return '>';
        case '{': return '}';
        default: return 0;
    }
}

bool opens_path(std::string_view text, size_t at) {
    if (text[at] != '/') return false;
    if (at == 0) return true;
    char before = text[at - 1];
    return before == ' ' || before == '\t' || before == '\n' || before == '\r' || before == '=' || before == ',' ||
           before == ':' || closer_of(before) != 0;
}

// Where a word without quotes starting at `at` ends: at white space or punctuation, or at
// a colon that ends it ("open /a/b.png: denied").
size_t word_end(std::string_view text, size_t at) {
    size_t end = text.find_first_of(" \t\r\n\"'`)]>},;", at);
    end = end == std::string_view::npos ? text.size() : end;
    return end > at && text[end - 1] == ':' ? end - 1 : end;
}

// Where a path starting at `at` ends.
size_t path_end(std::string_view text, size_t at) {
    char closer = at > 0 ? closer_of(text[at - 1]) : 0;
    if (closer != 0) {
        size_t end = text.find(closer, at);
        return end == std::string_view::npos ? text.size() : end;
    }
    size_t end = word_end(text, at);
    // A folder or file name holding spaces ("/home/ann/My Pictures/x.png"): the path goes
    // on while the next word still leads further down (holds a '/', and is no URL).
    while (end < text.size() && text[end] == ' ') {
        size_t next = word_end(text, end + 1);
        std::string_view word = text.substr(end + 1, next - end - 1);
        if (word.find('/') == std::string_view::npos || word.find("://") != std::string_view::npos) break;
        end = next;
    }
    return end;
}

// The part of a URL's authority before its last '@', which carries the credentials.
size_t credentials_length(std::string_view text, size_t authority) {
    size_t end = text.find_first_of("/?# \t\r\n\"'`)]>}", authority);
    std::string_view part = text.substr(authority, end == std::string_view::npos ? std::string_view::npos
                                                                                   : end - authority);
    size_t at = part.rfind('@');
    return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace

std::string reduce_foreign_text(std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos).starts_with("://")) {
            out.append("://");
            pos += 3;
            pos += credentials_length(text, pos);
            size_t end = text.find_first_of(" \t\r\n\"'`)]>}", pos);
            end = end == std::string_view::npos ? text.size() : end;
            // No host: a local file's URL, whose path goes like any other. A web URL's
            // own path names no file here and stays.
            bool local = pos < text.size() && text[pos] == '/';
            out.append(local ? kPathMark : text.substr(pos, end - pos));
            pos = end;
        } else if (opens_path(text, pos)) {
            out.append(kPathMark);
            pos = path_end(text, pos);
        } else {
            out.push_back(text[pos++]);
        }
    }
    return out;
}

}  // namespace cedar
