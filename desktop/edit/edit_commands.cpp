#include "desktop/edit/edit_commands.h"

#include "desktop/app_state.h"
#include "desktop/command_args.h"
#include "telemetry/telemetry.h"

namespace cedar {
namespace {

// The job goes out before the answer, so its first events may reach the page first. A
// worker that has ended drops it; the page still gets its id.
template <class MakeJob>
OrderedJson send_edit_job(AppState& state, MakeJob make_job) {
    const JobId id = state.take_job_id();
    (void)state.edit_jobs.send(EditJob{make_job(id)});
    return OrderedJson(id);
}

}  // namespace

Result<OrderedJson> open_image(const webview::CallArgs& args, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "open_image"));
    OpenImageArgs request = TRY(read_open_image_args(args));
    return send_edit_job(*state, [&](JobId id) { return EditJob::Open{std::move(request.path), id}; });
}

Result<OrderedJson> run_edit(const webview::CallArgs& args, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "run_edit"));
    RunEditArgs request = TRY(read_run_edit_args(args));
    return send_edit_job(*state, [&](JobId id) {
        return EditJob::Edit{std::move(request.instruction), request.max_size, id};
    });
}

Result<OrderedJson> run_batch(const webview::CallArgs& args, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "run_batch"));
    RunBatchArgs request = TRY(read_run_batch_args(args));
    track_value(state->telemetry_handle, kBatchRun, static_cast<double>(request.paths.size()));
    // A fresh flag for this batch: a cancel never reaches a batch started after it.
    CancelFlag cancel = state->batch_cancel.arm();
    return send_edit_job(*state, [&](JobId id) {
        return EditJob::Batch{std::move(request.paths), std::move(request.instruction), std::move(request.out_dir),
                              request.max_size, std::move(cancel), id};
    });
}

Result<OrderedJson> cancel_batch(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "cancel_batch"));
    state->batch_cancel.trigger();
    return OrderedJson();
}

Result<OrderedJson> save_image(const webview::CallArgs& args, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "save_image"));
    SaveImageArgs request = TRY(read_save_image_args(args));
    return send_edit_job(*state, [&](JobId id) {
        track(state->telemetry_handle, kExportImage);
        return EditJob::Save{std::move(request.dest), id};
    });
}

}  // namespace cedar
