/*
 * Starts and cancels the downloads of the two model sets for the page. Both download commands run
 * the same routine, handed a constant description of their set; the cancel commands reach a
 * running transfer only through that set's slot in the shared application state. Each set has its
 * own slot and running flag, so the two can download side by side and be cancelled separately.
 */
#include "desktop/models/download_commands.h"

#include <atomic>

#include "desktop/app_state.h"
#include "desktop/command_args.h"
#include "desktop/models/download.h"
#include "desktop/models/manifest.h"

namespace cedar {
namespace {

// What tells the two sets' downloads apart.
struct ModelSet {
    std::string_view usage_event;
    // A pointer to member, so the constants below can name a slot without an AppState at hand.
    CancelSlot AppState::*cancel_slot;
    std::optional<std::filesystem::path> (*folder)(const webview::AppHandle&);
    std::vector<ModelFile> (*manifest)();
    const char* progress_event;
    bool reload_editor;
    // Set while a download of the set runs: two transfers must never write one partial
    // file.
    std::atomic<bool>* running;
};

std::atomic<bool> edit_set_running{false};
std::atomic<bool> tools_set_running{false};

const ModelSet kEditSet{kModelDownload, &AppState::download_cancel, edit_models_dir, edit_model_files,
                        "model:progress", true, &edit_set_running};
const ModelSet kToolsSet{kToolsModelDownload, &AppState::tools_download_cancel, tools_models_dir,
                         tools_model_files, "model:tools-progress", false, &tools_set_running};

// Holds a set's running flag for one scope, so every way out of a download, errors included, frees
// it.
class RunningClaim {
public:
    explicit RunningClaim(std::atomic<bool>& running) : running_(running) {
        bool idle = false;
        // Test and set in one atomic step: of two calls arriving together, exactly one gets the
        // claim.
        claimed_ = running_.compare_exchange_strong(idle, true);
    }
    ~RunningClaim() {
        // A refused claim must leave the flag alone, or it would free the one the running download
        // holds.
        if (claimed_) running_.store(false);
    }
    RunningClaim(const RunningClaim&) = delete;
    RunningClaim& operator=(const RunningClaim&) = delete;
    bool claimed() const { return claimed_; }

private:
    std::atomic<bool>& running_;
    bool claimed_ = false;
};

Result<void> fetch_set(const webview::AppHandle& app, AppState& state, const ModelSet& set) {
    track(state.telemetry_handle, set.usage_event);
    RunningClaim claim(*set.running);
    if (!claim.claimed()) return fail("a download is already running");
    DownloadHooks hooks;
    // Armed only under the claim, so a refused second call does not touch the running download's
    // slot.
    hooks.cancel = (state.*set.cancel_slot).arm();
    auto folder = set.folder(app);
    if (!folder) return fail("no app data dir");
    // Capturing app by reference is sound because the hooks live no longer than this call, which
    // blocks until the transfers end.
    hooks.progress = [&app, event = set.progress_event](const DownloadProgress& progress) {
        app.emit(event, progress.to_json());
    };
    // A failed or cancelled download returns here, so the editor is not told to reload an
    // incomplete set.
    TRY(download_files(*folder, set.manifest(), hooks));
    // The edit worker finds and loads the new set; a worker that has ended drops it.
    if (set.reload_editor) state.edit_jobs.send(EditJob{EditJob::Reload{}});
    return {};
}

}  // namespace

Result<OrderedJson> download_model(const webview::CallArgs& args, const webview::AppHandle& app) {
    TRY(read_download_model_args(args));  // the tier is required, though every tier fetches the same files
    AppState* state = TRY(require_state(app, "download_model"));
    TRY(fetch_set(app, *state, kEditSet));
    return OrderedJson();
}

Result<OrderedJson> download_tools_models(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "download_tools_models"));
    TRY(fetch_set(app, *state, kToolsSet));
    return OrderedJson();
}

// Returns without waiting. The download's own call reports "download cancelled" when its transfer
// sees the flag, and the partial file stays for a later call to resume.
Result<OrderedJson> cancel_download(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "cancel_download"));
    state->download_cancel.trigger();
    return OrderedJson();
}

Result<OrderedJson> cancel_tools_download(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "cancel_tools_download"));
    state->tools_download_cancel.trigger();
    return OrderedJson();
}

}  // namespace cedar
