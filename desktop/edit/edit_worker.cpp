/*
 * Runs the edit worker as a chain of passes, each with its own settings, engine and session. A
 * pass finds the model folder, loads an engine, warms it up on CUDA and serves jobs until a Reload
 * or the closing of the channel ends it; without a folder it waits for one of those two. The
 * session lives inside its pass, so a Reload drops the open picture and the last result along with
 * the engine.
 */
#include "desktop/edit/edit_worker.h"

#include <mutex>
#include <variant>

#include "desktop/edit/edit_jobs.h"
#include "desktop/edit/edit_status.h"
#include "desktop/edit/engine_loading.h"
#include "desktop/idle_heap.h"
#include "desktop/preview_files.h"

namespace cedar {
namespace {

// Joins the lambdas into one callable from which std::visit picks by job type; a job type without
// a handler stops the build.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// How a pass of the start sequence ended: a Reload starts the next one.
enum class PassEnd { reload, closed, failed };

class EditWorker {
public:
    EditWorker(const EngineSeam& seam, webview::AppHandle app, Receiver<EditJob> jobs,
               std::shared_ptr<SharedStatus> status)
        : seam_(seam), app_(std::move(app)), jobs_(std::move(jobs)), status_(std::move(status)) {}

    void run(Settings settings) {
        // An earlier run's previews go now, not with this run's first one.
        (void)preview_folder(app_);
        while (run_pass(settings) == PassEnd::reload) settings = current_settings(std::move(settings));
    }

private:
    PassEnd run_pass(const Settings& settings) {
        const Precision precision = precision_for_tier(settings.tier);
        const bool cpu_only = cpu_only_for(settings.gpu);
        auto folder = edit_model_folder(app_);
        if (!folder) {
            set_status(app_, *status_, kStateNoModels, kMessageNoModels, "");
            return wait_for_models();
        }
        set_status(app_, *status_, kStateLoading, kMessageLoading, "");
        auto loaded = load_engine_with_fallback(seam_, *folder, precision, cpu_only);
        if (!loaded) {
            set_status(app_, *status_, kStateError, std::string(kMessageLoadFailed) + loaded.error().message(), "");
            // Ends the worker: run repeats only after a Reload, so a later change of settings
            // cannot restart it.
            return PassEnd::failed;
        }
        EditSession session{.seam = seam_,
                            .app = app_,
                            .status = *status_,
                            .engine = std::move(loaded->engine),
                            .device = std::string(device_name(loaded->device))};
        // The state is already ready here, but jobs sent meanwhile wait in the channel until
        // warm_up returns. A part that fails to open ends the warm-up quietly, and Ready follows
        // all the same.
        if (loaded->device == Device::cuda) {
            session.set_status(kStateReady, kMessageWarmingUp);
            warm_up(seam_, session.engine);
        }
        session.set_status(kStateReady, kMessageReady);
        return serve(session);
    }

    // Without models every job but Reload is dropped unanswered.
    PassEnd wait_for_models() {
        while (auto job = jobs_.recv()) {
            if (std::holds_alternative<EditJob::Reload>(job->value)) return PassEnd::reload;
        }
        return PassEnd::closed;
    }

    PassEnd serve(EditSession& session) {
        while (auto job = next_job(jobs_)) {
            const bool reload = std::visit(
                Overloaded{[&](const EditJob::Open& open) { run_open_job(session, open); return false; },
                           [&](const EditJob::Edit& edit) { run_edit_job(session, edit); return false; },
                           [&](const EditJob::Batch& batch) { run_batch_job(session, batch); return false; },
                           [&](const EditJob::Save& save) { run_save_job(session, save); return false; },
                           [](const EditJob::Reload&) { return true; }},
                job->value);
            // Leaving the pass destroys the session before the next one loads, so two engines are
            // never held at once.
            if (reload) return PassEnd::reload;
        }
        return PassEnd::closed;
    }

    // A Reload's fresh copy of the settings that set_settings keeps current.
    Settings current_settings(Settings previous) const {
        // The values are those held when the Reload is served, not when it was sent. Without an
        // AppState the next pass repeats the previous settings.
        AppState* state = app_.try_state<AppState>();
        if (state == nullptr) return previous;
        std::lock_guard lock(state->settings_mutex);
        return state->settings;
    }

    const EngineSeam& seam_;
    webview::AppHandle app_;
    // Kept across passes, so jobs queued behind a Reload are met by the next pass.
    Receiver<EditJob> jobs_;
    std::shared_ptr<SharedStatus> status_;
};

}  // namespace

void run_edit_worker(webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                     std::shared_ptr<SharedStatus> status) {
    // Static because the worker keeps only a reference to the seam, which has to stay valid for as
    // long as the worker runs.
    static const EngineSeam seam = real_engine_seam();
    run_edit_worker_with(seam, std::move(app), std::move(settings), std::move(jobs), std::move(status));
}

void run_edit_worker_with(const EngineSeam& seam, webview::AppHandle app, Settings settings, Receiver<EditJob> jobs,
                          std::shared_ptr<SharedStatus> status) {
    EditWorker(seam, std::move(app), std::move(jobs), std::move(status)).run(std::move(settings));
}

}  // namespace cedar
