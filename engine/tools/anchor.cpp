/*
 * Turns an anchor into a horizontal and a vertical fraction, 0 at the left or top and 1 at the
 * right or bottom; bottomLeft gives 0 and 1.
 */
#include "engine/tools/tool_types.h"

namespace cedar {

AnchorFractions anchor_fractions(Anchor anchor) {
    switch (anchor) {
        case Anchor::center: return {0.5f, 0.5f};
        case Anchor::top: return {0.5f, 0.0f};
        case Anchor::bottom: return {0.5f, 1.0f};
        case Anchor::left: return {0.0f, 0.5f};
        case Anchor::right: return {1.0f, 0.5f};
        case Anchor::topLeft: return {0.0f, 0.0f};
        case Anchor::topRight: return {1.0f, 0.0f};
        case Anchor::bottomLeft: return {0.0f, 1.0f};
        case Anchor::bottomRight: return {1.0f, 1.0f};
    }
    // Reached only by a value outside the listed anchors.
    return {0.5f, 0.5f};
}

}  // namespace cedar
