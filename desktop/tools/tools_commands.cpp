#include "desktop/tools/tools_commands.h"

#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/command_args.h"
#include "telemetry/telemetry.h"

namespace cedar {
namespace {

std::vector<std::string> kind_names(const std::vector<Op>& ops) {
    std::vector<std::string> names;
    names.reserve(ops.size());
    for (const Op& op : ops) names.emplace_back(op_kind_name(op));
    return names;
}

}  // namespace

// The arguments are read before the state is looked up, so a malformed `output` is refused
// in the bridge's words even when `paths` is empty.
Result<OrderedJson> run_tools(const webview::CallArgs& args, const webview::AppHandle& app) {
    RunToolsArgs request = TRY(read_run_tools_args(args));
    AppState* state = TRY(require_state(app, "run_tools"));
    if (request.paths.empty()) return fail("Add at least one image");
    track_tools_run(state->telemetry_handle, request.paths.size(), kind_names(request.ops),
                    kOutputFormatNames[static_cast<size_t>(request.output.format)]);
    CancelFlag cancel = state->tools_cancel.arm();
    const JobId id = state->take_job_id();
    // A worker that has ended drops the job; the page still gets its id.
    (void)state->tools_jobs.send(ToolsJob{ToolsJob::Run{std::move(request.paths), std::move(request.ops),
                                                        std::move(request.output), std::move(cancel), id}});
    return OrderedJson(id);
}

Result<OrderedJson> preview_tools(const webview::CallArgs& args, const webview::AppHandle& app) {
    PreviewToolsArgs request = TRY(read_preview_tools_args(args));
    AppState* state = TRY(require_state(app, "preview_tools"));
    const JobId id = state->take_job_id();
    (void)state->tools_jobs.send(ToolsJob{ToolsJob::Preview{std::move(request.path), std::move(request.ops), id}});
    return OrderedJson(id);
}

Result<OrderedJson> cancel_tools(const webview::CallArgs&, const webview::AppHandle& app) {
    AppState* state = TRY(require_state(app, "cancel_tools"));
    state->tools_cancel.trigger();
    return OrderedJson(nullptr);
}

}  // namespace cedar
