/*
 * Grows an error's chain at the front and joins it for display, so the newest context reads first.
 */
#include "common/error.h"

namespace cedar {

Error Error::context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
}

Error Error::context(std::string outer) const& {
    Error copy = *this;
    // The move picks the && overload; without it this one would call itself forever.
    return std::move(copy).context(std::move(outer));
}

std::string Error::to_string() const {
    std::string text;
    for (const auto& message : chain_) {
        if (!text.empty()) text += ": ";
        text += message;
    }
    return text;
}

}  // namespace cedar
