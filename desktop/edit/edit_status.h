#pragma once
// The edit worker's status texts and the one writer of the shared status.

#include <string_view>

#include "desktop/app_state.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

inline constexpr std::string_view kStateNoModels = "no-models";
inline constexpr std::string_view kStateLoading = "loading";
inline constexpr std::string_view kStateError = "error";
inline constexpr std::string_view kStateReady = "ready";
inline constexpr std::string_view kStateBusy = "busy";

// The ellipsis is the one character U+2026.
inline constexpr std::string_view kMessageNoModels = "Model download required";
inline constexpr std::string_view kMessageLoading = "Loading models\u2026";
inline constexpr std::string_view kMessageLoadFailed = "Failed to load models: ";
inline constexpr std::string_view kMessageWarmingUp = "Warming up\u2026";
inline constexpr std::string_view kMessageReady = "Ready";
inline constexpr std::string_view kMessageEditing = "Editing\u2026";
inline constexpr std::string_view kMessageBatchEditing = "Batch editing\u2026";

// Replaces state and message, and the device unless `device` is empty, then emits
// "edit:status" with the record while still holding the lock, so the events leave in the
// order of the changes.
void set_status(const webview::AppHandle& app, SharedStatus& status, std::string_view state,
                std::string_view message, std::string_view device);

}  // namespace cedar
