/*
 * Routes a command name from the page to its body and turns the body's Result into the call's
 * answer. dispatch_command looks the name up in kCommands, then either runs the body on the
 * calling thread or hands the call to a detached thread. Both ways end in answer; an unknown name
 * is left unanswered for the caller to deal with.
 */
#include "desktop/commands.h"

#include <algorithm>
#include <thread>

#include "desktop/edit/edit_commands.h"
#include "desktop/mcp_setup/mcp_commands.h"
#include "desktop/models/download_commands.h"
#include "desktop/models/model_status.h"
#include "desktop/onboarding.h"
#include "desktop/status_commands.h"
#include "desktop/tools/tools_commands.h"
#include "desktop/update/update_commands.h"
#include "platform/thread_name.h"

namespace cedar {
namespace {

using webview::AppHandle;

// The lookup takes the first match, so a repeated name would leave its later entry unreachable.
constexpr Command kCommands[] = {
    {"open_image", false, open_image},
    {"run_edit", false, run_edit},
    {"run_batch", false, run_batch},
    {"cancel_batch", false, cancel_batch},
    {"save_image", false, save_image},
    {"get_status", false, get_status},
    {"get_settings", false, get_settings},
    {"settings_opened", false, settings_opened},
    {"set_settings", false, set_settings},
    {"open_update_url", false, open_update_url},
    {"model_status", false, model_status},
    {"download_model", true, download_model},
    {"cancel_download", false, cancel_download},
    {"run_tools", false, run_tools},
    {"preview_tools", false, preview_tools},
    {"cancel_tools", false, cancel_tools},
    {"download_tools_models", true, download_tools_models},
    {"cancel_tools_download", false, cancel_tools_download},
    {"open_folder", false, open_folder},
    {"onboarded", false, onboarded},
    {"set_onboarded", false, set_onboarded},
    {"check_updates", true, check_updates},
    {"tools_model_status", false, tools_model_status},
    {"mcp_info", false, mcp_info},
    {"mcp_add_claude", false, mcp_add_claude},
    {"mcp_remove_claude", false, mcp_remove_claude},
};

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
    // The thread takes over the call, so the caller's Invocation is moved from once this returns;
    // app and body are copies, since nothing waits for the detached thread.
    std::thread([call = std::move(call), app, body]() mutable {
        set_thread_name("command-task");
        try {
            answer(call, body(call.args(), app));
        } catch (const std::exception& error) {
            // An exception that left the thread's function would end the whole process, so it
            // becomes a rejection.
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
    // True says only that the name was known: the body may have failed, or may still be running as
    // a task.
    return true;
}

}  // namespace cedar
