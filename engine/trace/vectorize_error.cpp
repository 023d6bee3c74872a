/*
 * Renders an error as its kind's name, adding the quoted text for the two kinds that carry one; a
 * value outside the enum prints as Other.
 */
#include "common/debug_text.h"
#include "engine/trace/trace.h"

namespace cedar {

std::string VectorizeError::debug_text() const {
    switch (kind) {
        case Kind::EmptyImage: return "EmptyImage";
        case Kind::NoKeyColor: return "NoKeyColor";
        case Kind::Cancelled: return "Cancelled";
        case Kind::Unsupported: return "Unsupported(" + debug_quoted(text) + ")";
        case Kind::Other: return "Other(" + debug_quoted(text) + ")";
    }
    return "Other(" + debug_quoted(text) + ")";
}

}  // namespace cedar
