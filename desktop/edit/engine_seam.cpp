/*
 * Fills the engine record with the real calls and puts a check in front of loading. A GPU device
 * is turned into its provider name and looked up in the list ONNX Runtime reports; a miss is
 * answered with an error and load_engine never runs. Opening a part and running the pipeline go
 * straight to the engine.
 */
#include "desktop/edit/engine_seam.h"

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cedar {
namespace {

// The names of the execution providers this ONNX Runtime was built with; read once.
const std::vector<std::string>& listed_providers() {
    static const std::vector<std::string> listed = [] {
        std::vector<std::string> names;
        const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
        char** list = nullptr;
        int count = 0;
        // An empty list, here or after a failed query, leaves only the CPU loadable, since
        // load_listed skips the lookup for it.
        if (api == nullptr) return names;
        if (OrtStatus* status = api->GetAvailableProviders(&list, &count)) {
            api->ReleaseStatus(status);
            return names;
        }
        // Copied into strings first, because the next call frees the array.
        names.assign(list, list + count);
        if (OrtStatus* status = api->ReleaseAvailableProviders(list, count)) api->ReleaseStatus(status);
        return names;
    }();
    return listed;
}

std::string_view provider_name(Device device) {
    switch (device) {
        case Device::cuda: return "CUDAExecutionProvider";
        case Device::directml: return "DmlExecutionProvider";
        case Device::webgpu: return "WebGpuExecutionProvider";
        case Device::cpu: break;
    }
    return "CPUExecutionProvider";
}

Result<Engine> load_listed(const LoadOptions& options) {
    // Loading reads the tables afresh; a device that cannot be had is refused first.
    const auto& listed = listed_providers();
    if (options.device != Device::cpu && std::ranges::find(listed, provider_name(options.device)) == listed.end()) {
        return fail(std::string(provider_name(options.device)) + " is not available");
    }
    return load_engine(options);
}

}  // namespace

EngineSeam real_engine_seam() {
    return EngineSeam{
        .load = load_listed,
        .open_part = open_model_part,
        .run_pipeline = run_edit_pipeline,
    };
}

}  // namespace cedar
