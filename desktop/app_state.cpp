/*
 * Implements the status and cancellation pieces shared between threads, each guarded by its own
 * mutex, and the lookup that turns a missing AppState into an error.
 */
#include "desktop/app_state.h"

namespace cedar {

OrderedJson Status::to_json() const {
    OrderedJson json;
    json["state"] = state;
    json["message"] = message;
    json["device"] = device;
    return json;
}

Status SharedStatus::snapshot() {
    std::lock_guard lock(mutex);
    return value;
}

CancelFlag CancelSlot::arm() {
    CancelFlag flag;
    std::lock_guard lock(mutex_);
    // Replacing the flag, not clearing it, keeps an earlier cancel from stopping the new job.
    flag_ = flag;
    return flag;
}

void CancelSlot::trigger() {
    std::lock_guard lock(mutex_);
    if (flag_) flag_->set();
}

Result<AppState*> require_state(const webview::AppHandle& app, std::string_view command) {
    AppState* state = app.try_state<AppState>();
    if (state == nullptr) {
        return fail("command " + std::string(command) + " needs the application state, which is not ready");
    }
    return state;
}

}  // namespace cedar
