#include <mutex>

#include "engine/edit/ort_api.h"

namespace cedar {
namespace {

// Every message is accepted and dropped: the environment logs at the most detailed level
// only so that nothing is filtered before it reaches us.
void ignore_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

std::mutex env_lock;
OrtEnv* env = nullptr;  // lives until the process ends

}  // namespace

const OrtApi& ort() {
    static const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return *api;
}

Result<void> ort_check(OrtStatus* status) {
    if (status == nullptr) return {};
    Error error(ort().GetErrorMessage(status));
    ort().ReleaseStatus(status);
    return fail(std::move(error));
}

Result<OrtEnv*> shared_environment() {
    std::lock_guard guard(env_lock);
    if (env != nullptr) return env;
    OrtEnv* made = nullptr;
    TRY(ort_check(ort().CreateEnvWithCustomLogger(ignore_log, nullptr, ORT_LOGGING_LEVEL_VERBOSE, "default", &made)));
    if (auto enabled = ort_check(ort().EnableTelemetryEvents(made)); !enabled) {
        ort().ReleaseEnv(made);
        return fail(enabled.error());
    }
    env = made;
    return env;
}

}  // namespace cedar
