#pragma once
// The desktop program's one managed state record and the jobs that travel to its two
// workers. Built once by the setup step and kept until the process ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/cancel_flag.h"
#include "common/channel.h"
#include "common/json.h"
#include "desktop/settings.h"
#include "desktop/webview/app_handle.h"
#include "engine/tools/tool_types.h"
#include "telemetry/telemetry.h"

namespace cedar {

using JobId = uint64_t;

struct Status {
    std::string state;
    std::string message;
    std::string device;

    OrderedJson to_json() const;
};

// The shared status: written by the edit worker only, read by get_status.
struct SharedStatus {
    std::mutex mutex;
    Status value{"loading", "Starting", ""};

    Status snapshot();
};

// Holds the flag of the job or download armed last; never emptied once armed.
class CancelSlot {
public:
    // A fresh flag in the slot; the caller takes the other share into its job.
    CancelFlag arm();
    // Sets the held flag, if any; it stays in the slot.
    void trigger();

private:
    std::mutex mutex_;
    std::optional<CancelFlag> flag_;
};

struct EditJob {
    struct Open {
        std::string path;
        JobId id;
    };
    struct Edit {
        std::string instruction;
        std::optional<uint32_t> max_size;
        JobId id;
    };
    struct Batch {
        std::vector<std::string> paths;
        std::string instruction;
        std::string out_dir;
        std::optional<uint32_t> max_size;
        CancelFlag cancel;
        JobId id;
    };
    struct Save {
        std::string dest;
        JobId id;
    };
    struct Reload {};
    std::variant<Open, Edit, Batch, Save, Reload> value;
};

struct ToolsJob {
    struct Run {
        std::vector<std::string> paths;
        std::vector<Op> ops;
        OutputSpec output;
        CancelFlag cancel;
        JobId id;
    };
    struct Preview {
        std::string path;
        std::vector<Op> ops;
        JobId id;
    };
    std::variant<Run, Preview> value;
};

struct AppState {
    AppState(Sender<EditJob> edit_jobs, Sender<ToolsJob> tools_jobs, std::shared_ptr<SharedStatus> status,
             TelemetryHandle telemetry_handle, Settings settings)
        : edit_jobs(std::move(edit_jobs)),
          tools_jobs(std::move(tools_jobs)),
          status(std::move(status)),
          telemetry_handle(std::move(telemetry_handle)),
          settings(std::move(settings)) {}

    Sender<EditJob> edit_jobs;
    Sender<ToolsJob> tools_jobs;
    std::shared_ptr<SharedStatus> status;
    TelemetryHandle telemetry_handle;
    std::mutex settings_mutex;
    Settings settings;  // guarded by settings_mutex
    std::atomic<JobId> next_job_id{1};
    CancelSlot download_cancel;
    CancelSlot batch_cancel;
    CancelSlot tools_cancel;
    CancelSlot tools_download_cancel;

    // One counter for edit and tools jobs; the first id is 1.
    JobId take_job_id() { return next_job_id.fetch_add(1, std::memory_order_seq_cst); }
};

// The registered state of a command that needs it; a rejection naming the command while
// the setup step has not registered it yet.
Result<AppState*> require_state(const webview::AppHandle& app, std::string_view command);

}  // namespace cedar
