#include "quillbridge/edit_step.h"

namespace cedar {

// The engine does not offer its edit pipeline yet; until it does, every edit fails plainly
// instead of pretending to have edited.
Result<RgbImage> edit_source_image(Engine&, const RgbImage&, std::string_view, std::optional<uint32_t>) {
    return fail("the edit pipeline is not part of this build yet");
}

}  // namespace cedar
