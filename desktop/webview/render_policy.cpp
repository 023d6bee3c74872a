#include "desktop/webview/render_policy.h"

#include <unistd.h>

#include <system_error>

namespace cedar::webview {

bool gpu_render_node_present(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.path().filename().string().starts_with("renderD")) continue;
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace cedar::webview
