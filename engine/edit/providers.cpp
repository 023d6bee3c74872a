#include "engine/edit/providers.h"

#include <cstdint>

#include "engine/edit/cuda_feature.h"

namespace cedar {
namespace {

// The head of ONNX Runtime's DirectML provider table, as its DirectML header declares
// it; only the last entry used here is called, and only when the runtime hands out the
// table (a DirectML build).
struct DmlDeviceOptions {
    int32_t performance_preference;  // 0: default
    uint32_t device_filter;          // 1: GPU
};
struct DmlApi {
    void* append_by_device_id;
    void* append_with_device;
    void* create_gpu_allocation;
    void* free_gpu_allocation;
    void* get_d3d12_resource;
    OrtStatus*(ORT_API_CALL* append_with_options)(OrtSessionOptions*, DmlDeviceOptions*);
};

bool add_directml(OrtSessionOptions* options) {
    const void* table = nullptr;
    if (!ort_check(ort().GetExecutionProviderApi("DML", ORT_API_VERSION, &table)) || table == nullptr) return false;
    DmlDeviceOptions device_options{0, 1};
    return ort_check(static_cast<const DmlApi*>(table)->append_with_options(options, &device_options)).has_value();
}

bool add_cuda(OrtSessionOptions* options) {
    OrtCUDAProviderOptionsV2* cuda = nullptr;
    if (!ort_check(ort().CreateCUDAProviderOptions(&cuda))) return false;
    bool added = ort_check(ort().UpdateCUDAProviderOptions(cuda, nullptr, nullptr, 0)) &&
                 ort_check(ort().SessionOptionsAppendExecutionProvider_CUDA_V2(options, cuda));
    ort().ReleaseCUDAProviderOptions(cuda);
    return added;
}

}  // namespace

Result<Device> add_execution_provider(OrtSessionOptions* options, Device device) {
    switch (device) {
        case Device::cpu:
            return Device::cpu;
        case Device::directml:
            return add_directml(options) ? Device::directml : Device::cpu;
        case Device::webgpu:
            return fail("built without the `webgpu` feature");
        case Device::cuda:
            if (!cuda_feature_built()) return fail("built without the `cuda` feature");
            return add_cuda(options) ? Device::cuda : Device::cpu;
    }
    return fail("unknown device " + std::to_string(static_cast<int>(device)));
}

}  // namespace cedar
