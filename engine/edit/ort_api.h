#pragma once
// Private helpers over ONNX Runtime's C API: the function table, status to error, and
// owners that release what the API creates.

#include <onnxruntime_c_api.h>

#include <memory>

#include "common/error.h"

namespace cedar {

const OrtApi& ort();

// A non-null status becomes an error with ONNX Runtime's message; the status is released.
Result<void> ort_check(OrtStatus* status);

// The one process-wide environment, created under a lock by the first caller.
Result<OrtEnv*> shared_environment();

struct OrtSessionOptionsRelease {
    void operator()(OrtSessionOptions* options) const { ort().ReleaseSessionOptions(options); }
};
struct OrtSessionRelease {
    void operator()(OrtSession* session) const { ort().ReleaseSession(session); }
};
struct OrtValueRelease {
    void operator()(OrtValue* value) const { ort().ReleaseValue(value); }
};
struct OrtMemoryInfoRelease {
    void operator()(OrtMemoryInfo* memory) const { ort().ReleaseMemoryInfo(memory); }
};
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, OrtSessionOptionsRelease>;
using SessionPtr = std::unique_ptr<OrtSession, OrtSessionRelease>;
using ValuePtr = std::unique_ptr<OrtValue, OrtValueRelease>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, OrtMemoryInfoRelease>;

}  // namespace cedar
