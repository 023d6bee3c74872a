#pragma once
// The four jobs that carry work: Open, Edit, Batch and Save. Each reports only through
// its events; none ends the worker.

#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/edit/engine_seam.h"
#include "desktop/preview_files.h"
#include "desktop/webview/app_handle.h"

namespace cedar {

// Appended to an edit's error on every device but CUDA.
inline constexpr std::string_view kGpuHint = ". Cedarlume Edit needs an NVIDIA RTX GPU (CUDA) to run edits.";

// What one pass of the worker serves with. Touched by the worker thread only.
struct EditSession {
    const EngineSeam& seam;
    webview::AppHandle app;
    SharedStatus& status;
    Engine engine;
    std::string device;                // the display text of the engine's device
    std::optional<RgbImage> source{};  // the opened picture
    std::optional<RgbImage> result{};  // the last edit's result
    // The preview files the two panes show; a pane that shows nothing holds none.
    PreviewPlace source_view{};
    PreviewPlace result_view{};

    void set_status(std::string_view state, std::string_view message);
};

// The picture in the format its file name's extension names, as 8-bit RGB.
Result<RgbImage> decode_rgb(const std::string& path);

void run_open_job(EditSession& session, const EditJob::Open& job);
void run_edit_job(EditSession& session, const EditJob::Edit& job);
void run_batch_job(EditSession& session, const EditJob::Batch& job);
void run_save_job(EditSession& session, const EditJob::Save& job);

}  // namespace cedar
