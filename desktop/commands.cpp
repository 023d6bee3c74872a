#include "desktop/commands.h"

#include <algorithm>
#include <thread>

#include "desktop/command_args.h"
#include "desktop/models/model_status.h"
#include "desktop/onboarding.h"
#include "desktop/status_commands.h"
#include "platform/thread_name.h"

namespace cedar {
namespace {

using webview::AppHandle;

// Bodies that later parts of the program fill in: the arguments are read as the table
// says, so the page already gets the real argument errors.
template <auto Read>
Result<OrderedJson> not_built_yet(std::string_view command, const Json& args) {
    if constexpr (!std::is_same_v<decltype(Read), std::nullptr_t>) TRY(Read(args));
    return fail(std::string(command) + " is not built yet");
}

#define NOT_BUILT(name, reader, state)                                                  \
    [](const Json& args, const AppHandle& app) -> Result<OrderedJson> {                 \
        if constexpr (state) TRY(require_state(app, name));                             \
        (void)app;                                                                      \
        return not_built_yet<reader>(name, args);                                       \
    }

constexpr Command kCommands[] = {
    {"open_image", false, NOT_BUILT("open_image", read_open_image_args, true)},
    {"run_edit", false, NOT_BUILT("run_edit", read_run_edit_args, true)},
    {"run_batch", false, NOT_BUILT("run_batch", read_run_batch_args, true)},
    {"cancel_batch", false, NOT_BUILT("cancel_batch", nullptr, true)},
    {"save_image", false, NOT_BUILT("save_image", read_save_image_args, true)},
    {"get_status", false, get_status},
    {"get_settings", false, NOT_BUILT("get_settings", nullptr, true)},
    {"settings_opened", false, settings_opened},
    {"set_settings", false, NOT_BUILT("set_settings", read_set_settings_args, true)},
    {"open_update_url", false, NOT_BUILT("open_update_url", read_open_update_url_args, false)},
    {"model_status", false, model_status},
    {"download_model", true, NOT_BUILT("download_model", read_download_model_args, true)},
    {"cancel_download", false, NOT_BUILT("cancel_download", nullptr, true)},
    {"run_tools", false, NOT_BUILT("run_tools", read_run_tools_args, true)},
    {"preview_tools", false, NOT_BUILT("preview_tools", read_preview_tools_args, true)},
    {"cancel_tools", false, NOT_BUILT("cancel_tools", nullptr, true)},
    {"download_tools_models", true, NOT_BUILT("download_tools_models", nullptr, true)},
    {"cancel_tools_download", false, NOT_BUILT("cancel_tools_download", nullptr, true)},
    {"open_folder", false, open_folder},
    {"onboarded", false, onboarded},
    {"set_onboarded", false, set_onboarded},
    {"check_updates", true, NOT_BUILT("check_updates", nullptr, false)},
    {"tools_model_status", false, tools_model_status},
    {"mcp_info", false, NOT_BUILT("mcp_info", nullptr, false)},
    {"mcp_add_claude", false, NOT_BUILT("mcp_add_claude", nullptr, false)},
    {"mcp_remove_claude", false, NOT_BUILT("mcp_remove_claude", nullptr, false)},
};

#undef NOT_BUILT

void answer(webview::Invocation& call, const Result<OrderedJson>& result) {
    if (result) {
        call.resolve(*result);
    } else {
        call.reject(result.error().message());
    }
}

// The three network commands run as tasks: their arguments are read inside the task, and
// the call is answered when the task ends.
void run_as_task(webview::Invocation& call, const AppHandle& app, CommandBody body) {
    std::thread([call = std::move(call), app, body]() mutable {
        set_thread_name("command-task");
        try {
            answer(call, body(call.args(), app));
        } catch (const std::exception& error) {
            call.reject(std::string("the command failed: ") + error.what());
        }
    }).detach();
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

bool dispatch_command(webview::Invocation& call, const AppHandle& app) {
    auto found = std::ranges::find(kCommands, std::string_view(call.command()), &Command::name);
    if (found == std::end(kCommands)) return false;
    if (found->task) {
        run_as_task(call, app, found->body);
    } else {
        answer(call, found->body(call.args(), app));
    }
    return true;
}

}  // namespace cedar
