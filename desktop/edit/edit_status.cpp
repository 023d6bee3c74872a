/*
 * Updates the shared status record under its mutex and emits it whole, so a call without a device
 * still sends the one stored.
 */
#include "desktop/edit/edit_status.h"

#include <mutex>

namespace cedar {

void set_status(const webview::AppHandle& app, SharedStatus& status, std::string_view state,
                std::string_view message, std::string_view device) {
    std::lock_guard lock(status.mutex);
    status.value.state = state;
    status.value.message = message;
    if (!device.empty()) status.value.device = device;
    app.emit("edit:status", status.value.to_json());
}

}  // namespace cedar
