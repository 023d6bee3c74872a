/*
 * Answers whether the first-run setup is done, and records or clears that, by the presence of one
 * marker file whose path both commands get from the same function.
 */
#include "desktop/onboarding.h"

#include <unistd.h>

#include "desktop/command_args.h"
#include "platform/files.h"

namespace cedar {

std::optional<std::filesystem::path> onboarded_marker_path(const webview::AppHandle& app) {
    auto folder = app.roaming_app_folder();
    if (!folder) return std::nullopt;
    return *folder / "onboarded";
}

Result<OrderedJson> onboarded(const webview::CallArgs&, const webview::AppHandle& app) {
    auto marker = onboarded_marker_path(app);
    // Without a folder to keep the marker in, the first-run setup cannot be recorded, so
    // it is not offered either.
    if (!marker) return OrderedJson(true);
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as present. A failure
    // other than absence, such as a denied folder, sets `error` and reads as not onboarded.
    bool present = std::filesystem::symlink_status(*marker, error).type() != std::filesystem::file_type::not_found;
    return OrderedJson(present && !error);
}

Result<OrderedJson> set_onboarded(const webview::CallArgs& args, const webview::AppHandle& app) {
    SetOnboardedArgs request = TRY(read_set_onboarded_args(args));
    auto marker = onboarded_marker_path(app);
    if (!marker) return fail("no config directory");
    if (request.on) {
        if (auto made = ensure_dir(marker->parent_path()); !made) return fail(made.error().chain().back());
        if (auto written = write_file(*marker, std::string_view("1")); !written) {
            return fail(written.error().chain().back());
        }
    } else {
        ::unlink(marker->c_str());
    }
    // Clearing a marker that is already absent also ends here, as a success.
    return OrderedJson();
}

}  // namespace cedar
