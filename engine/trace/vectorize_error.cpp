#include <cstdio>

#include "engine/trace/trace.h"

namespace cedar {

namespace {

// A text between double quotes with backslash escapes for quotes, backslashes and
// control characters, the way error kinds show the text they carry.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escape[12];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string VectorizeError::debug_text() const {
    switch (kind) {
        case Kind::EmptyImage: return "EmptyImage";
        case Kind::NoKeyColor: return "NoKeyColor";
        case Kind::Cancelled: return "Cancelled";
        case Kind::Unsupported: return "Unsupported(" + quoted(text) + ")";
        case Kind::Other: return "Other(" + quoted(text) + ")";
    }
    return "Other(" + quoted(text) + ")";
}

}  // namespace cedar
