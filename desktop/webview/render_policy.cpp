/*
 * Decides from the render nodes on disk and the automation flag how the view draws, and passes the
 * painting choice to WebKit through the environment.
 */
#include "desktop/webview/render_policy.h"

#include <stdlib.h>
#include <unistd.h>

#include <system_error>

namespace cedar::webview {

bool gpu_render_node_present(const std::filesystem::path& folder) {
    std::error_code error;
    // With the error code given, a missing or unreadable folder yields an empty range, so it
    // counts as no GPU.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.path().filename().string().starts_with("renderD")) continue;
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

bool view_composites(bool automation, const std::filesystem::path& render_nodes) {
    if (gpu_render_node_present(render_nodes)) return true;
    return automation && ::getenv(kDrawAsUserVariable) == nullptr;
}

void paint_on_cpu_under_software_gl(bool automation) {
    if (view_composites(automation) && !gpu_render_node_present()) {
        ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    }
}

}  // namespace cedar::webview
