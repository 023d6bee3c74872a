/*
 * Forwards the handle's calls to the shared core and builds the application's folders by joining a
 * platform base folder with the identifier.
 */
#include "desktop/webview/app_handle.h"

#include "platform/app_dirs.h"

namespace cedar::webview {

void AppHandle::emit(std::string event, OrderedJson payload) const {
    core_->events.emit(std::move(event), std::move(payload));
}

Result<std::filesystem::path> AppHandle::roaming_app_folder() const {
    return TRY(roaming_data_base()) / core_->identifier;
}

Result<std::filesystem::path> AppHandle::local_app_folder() const {
    return TRY(local_data_base()) / core_->identifier;
}

Result<void> AppHandle::open_with_default_handler(const std::string& path_or_url) const {
    // Calling an empty std::function would throw; this gives an error result instead.
    if (!core_->opener) return fail("no opener is available");
    return core_->opener(path_or_url);
}

}  // namespace cedar::webview
