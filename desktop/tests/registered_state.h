#pragma once
// Tests of commands: the managed state registered as setup would, with the far ends of
// its channels in the test's hands. Dropping the object lets the channels' far ends go,
// as when the workers and the analytics thread have ended.

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "desktop/app_state.h"

namespace cedar {

// The registered state, with the far ends of its channels: the jobs the commands send
// and the analytics messages.
struct RegisteredState {
    explicit RegisteredState(const webview::AppHandle& app, Settings settings = {}) {
        auto [edit_jobs, edit_receiver] = make_channel<EditJob>();
        auto [tools_jobs, tools_receiver] = make_channel<ToolsJob>();
        auto [telemetry, telemetry_receiver] = make_channel<WorkerMessage>();
        app.manage(std::make_unique<AppState>(std::move(edit_jobs), std::move(tools_jobs),
                                              std::make_shared<SharedStatus>(),
                                              TelemetryHandle(std::move(telemetry), MonoClock::now(), "0123456789abcdef"),
                                              std::move(settings)));
        state = app.try_state<AppState>();
        jobs.emplace(std::move(edit_receiver));
        analytics.emplace(std::move(telemetry_receiver));
        tools.emplace(std::move(tools_receiver));
    }

    // The names (and values) of the usage events and switches sent so far.
    std::vector<std::string> analytics_messages() {
        std::vector<std::string> seen;
        while (auto message = analytics->try_recv()) {
            if (auto* tracked = std::get_if<WorkerMessage::Track>(&message->value)) {
                std::string text = tracked->event.e;
                if (tracked->event.d) text.append(" ").append(write_json(Json(*tracked->event.d)));
                seen.push_back(std::move(text));
            } else if (auto* switched = std::get_if<WorkerMessage::SetEnabled>(&message->value)) {
                seen.push_back(switched->enabled ? "enabled" : "disabled");
            }
        }
        return seen;
    }

    AppState* state = nullptr;
    std::optional<Receiver<EditJob>> jobs;
    std::optional<Receiver<WorkerMessage>> analytics;
    std::optional<Receiver<ToolsJob>> tools;
};

}  // namespace cedar
