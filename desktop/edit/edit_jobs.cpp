/*
 * Carries out the open, edit and save jobs on one EditSession. Open fills source and clears
 * result, edit reads source and fills result, and save writes result to disk, so each works on
 * what an earlier job left behind. Outcomes leave as events that carry the job's id.
 */
#include "desktop/edit/edit_jobs.h"

#include "desktop/edit/edit_events.h"
#include "desktop/edit/edit_status.h"
#include "engine/image/image.h"
#include "telemetry/clock.h"
#include "telemetry/telemetry.h"

namespace cedar {
namespace {

void track_edit_run(const webview::AppHandle& app, Instant started) {
    if (AppState* state = app.try_state<AppState>()) {
        track_value(state->telemetry_handle, kEditRun, elapsed_millis_exact(started, MonoClock::now()));
    }
}

std::string edit_error_text(const Error& error, std::string_view device) {
    std::string text = error.message();  // the outermost message alone
    if (device != device_name(Device::cuda)) text += kGpuHint;
    return text;
}

}  // namespace

void EditSession::set_status(std::string_view state, std::string_view message) {
    cedar::set_status(app, status, state, message, device);
}

Result<RgbImage> decode_rgb(const std::string& path) { return drop_alpha(TRY(open_image_by_extension(path))); }

void run_open_job(EditSession& session, const EditJob::Open& job) {
    auto decoded = decode_rgb(job.path);
    // Returning here leaves source, result and both panes untouched, so a file that cannot be
    // decoded does not close the open picture.
    if (!decoded) return emit_event(session.app, "edit:opened", failure_payload(job.id, decoded.error().message()));
    // Has to come before the picture is moved into source. A preview that fails does not fail the
    // job: the event still says ok, with a null path.
    auto preview = write_preview(session.app, job.id, *decoded);
    session.source = std::move(*decoded);
    session.result.reset();
    // The page empties the result pane, and shows the new picture or, without its
    // preview, none: neither earlier file can be shown again.
    session.source_view.show(preview);
    session.result_view.show(std::nullopt);
    emit_event(session.app, "edit:opened", preview_payload(job.id, preview));
}

void run_edit_job(EditSession& session, const EditJob::Edit& job) {
    if (!session.source) return emit_event(session.app, "edit:done", failure_payload(job.id, "No image open"));
    session.set_status(kStateBusy, kMessageEditing);
    const Instant started = MonoClock::now();
    const ProgressCallback progress = [&app = session.app, id = job.id](float fraction, std::string_view label) {
        emit_event(app, "edit:progress", Json{{"fraction", fraction_json(fraction)}, {"id", id}, {"label", label}});
    };
    auto edited = session.seam.run_pipeline(session.engine, *session.source, job.instruction, job.max_size, progress);
    if (edited) {
        // Taken before the preview is written, so the time covers the pipeline alone; failed edits
        // are not tracked.
        track_edit_run(session.app, started);
        // Job 5, for example, writes its result preview under 2^40 + 5 = 1099511627781.
        auto preview = write_preview(session.app, job.id | kResultPreviewBit, *edited);
        session.result = std::move(*edited);
        session.result_view.show(preview);
        emit_event(session.app, "edit:done", preview_payload(job.id, preview));
    } else {
        emit_event(session.app, "edit:done", failure_payload(job.id, edit_error_text(edited.error(), session.device)));
    }
    // Also reached after a failed edit, which keeps the previous result and must not leave the
    // status at busy.
    session.set_status(kStateReady, kMessageReady);
}

// With no result the && stops before any file is touched, and the event reports ok as false.
void run_save_job(EditSession& session, const EditJob::Save& job) {
    // Encoded whole first and renamed into place: a failed save leaves an existing file as it was.
    bool ok = session.result && save_image_by_extension(job.dest, *session.result).has_value();
    emit_event(session.app, "edit:saved", Json{{"dest", job.dest}, {"id", job.id}, {"ok", ok}});
}

}  // namespace cedar
