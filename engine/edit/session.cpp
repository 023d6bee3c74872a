#include "engine/edit/session.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "common/utf8.h"
#include "engine/edit/ort_api.h"
#include "engine/edit/providers.h"
#include "platform/files.h"
#include "platform/usable_cores.h"

namespace cedar {
namespace {

Result<SessionOptionsPtr> make_session_options(OperatorWait wait) {
    OrtSessionOptions* raw = nullptr;
    TRY(ort_check(ort().CreateSessionOptions(&raw)));
    SessionOptionsPtr options(raw);
    // The policy is a preference only; a runtime that does not know it still runs.
    (void)ort_check(ort().SessionOptionsSetEpSelectionPolicy(options.get(), OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
    TRY(ort_check(ort().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_BASIC)));
    // ONNX Runtime would size its pool from the machine's cores and pin a thread to each;
    // in a cpuset or under `taskset` those threads then share fewer cores and wait on
    // each other. One thread per core the process may use.
    TRY(ort_check(ort().SetIntraOpNumThreads(options.get(), static_cast<int>(usable_cores()))));
    const char* spin = wait == OperatorWait::spin ? "1" : "0";
    TRY(ort_check(ort().AddSessionConfigEntry(options.get(), "session.intra_op.allow_spinning", spin)));
    return options;
}

struct AllocatedName {
    char* text = nullptr;
    ~AllocatedName() {
        OrtAllocator* allocator = nullptr;
        if (text != nullptr && ort().GetAllocatorWithDefaultOptions(&allocator) == nullptr) {
            (void)allocator->Free(allocator, text);
        }
    }
};

using NameGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtAllocator*, char**);
using TypeGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtTypeInfo**);
using CountGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t*);

Result<int32_t> element_type_of(const OrtTypeInfo* type) {
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    TRY(ort_check(ort().CastTypeInfoToTensorInfo(type, &tensor)));
    if (tensor == nullptr) return 0;  // not a tensor (a sequence or map)
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    TRY(ort_check(ort().GetTensorElementType(tensor, &element)));
    return static_cast<int32_t>(element);
}

Result<std::vector<TensorInfo>> describe(const OrtSession* session, CountGetter count_of, NameGetter name_of,
                                         TypeGetter type_of) {
    OrtAllocator* allocator = nullptr;
    TRY(ort_check(ort().GetAllocatorWithDefaultOptions(&allocator)));
    size_t count = 0;
    TRY(ort_check(count_of(session, &count)));
    std::vector<TensorInfo> infos;
    for (size_t i = 0; i < count; ++i) {
        AllocatedName name;
        TRY(ort_check(name_of(session, i, allocator, &name.text)));
        OrtTypeInfo* type = nullptr;
        TRY(ort_check(type_of(session, i, &type)));
        auto element = element_type_of(type);
        ort().ReleaseTypeInfo(type);
        const int32_t element_type = TRY(std::move(element));  // not inside the braces: a failure there leaks the name
        infos.push_back({name.text, element_type});
    }
    return infos;
}

// A model file's bytes, mapped from the descriptor that was checked to be a regular file.
class MappedModel {
public:
    static Result<MappedModel> open(const std::filesystem::path& model) {
        int fd = TRY_CTX(open_file_to_read(model), path_to_text(model));
        auto size = regular_file_size(fd);
        void* bytes = size && *size > 0 ? ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        const int err = errno;
        ::close(fd);
        if (!size) return std::unexpected(std::move(size).error().context(path_to_text(model)));
        if (bytes == MAP_FAILED) return fail(Error(os_error_text(err)).context(path_to_text(model)));
        return MappedModel(bytes, *size);
    }
    MappedModel(MappedModel&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedModel& operator=(MappedModel&&) = delete;
    ~MappedModel() {
        if (bytes_ != nullptr) ::munmap(bytes_, size_);
    }

    const void* bytes() const { return bytes_; }
    size_t size() const { return size_; }

private:
    MappedModel(void* bytes, size_t size) : bytes_(bytes), size_(size) {}
    void* bytes_;
    size_t size_;
};

// ONNX Runtime is handed the bytes of the file that was checked rather than its path, as
// by the path it would open whatever is there by then, and a FIFO swapped in would hold it
// for good. External weights are still looked for beside the model.
Result<OrtSession*> open_session(OrtEnv* env, const std::filesystem::path& model, OrtSessionOptions* options) {
    MappedModel mapped = TRY(MappedModel::open(model));
    const std::filesystem::path folder = model.parent_path().empty() ? "." : model.parent_path();
    TRY(ort_check(ort().AddSessionConfigEntry(options, "session.model_external_initializers_file_folder_path",
                                              folder.c_str())));
    OrtSession* raw = nullptr;
    TRY(ort_check(ort().CreateSessionFromArray(env, mapped.bytes(), mapped.size(), options, &raw)));
    return raw;
}

}  // namespace

std::string_view device_name(Device device) {
    switch (device) {
        case Device::cpu: return "cpu";
        case Device::directml: return "directml";
        case Device::webgpu: return "webgpu";
        case Device::cuda: return "cuda";
    }
    return "unknown";
}

Session::Session(OrtSession* session, Device device, std::vector<TensorInfo> inputs, std::vector<TensorInfo> outputs)
    : session_(session), device_(device), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

Session::Session(Session&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      device_(other.device_),
      inputs_(std::move(other.inputs_)),
      outputs_(std::move(other.outputs_)) {}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        if (session_ != nullptr) ort().ReleaseSession(session_);
        session_ = std::exchange(other.session_, nullptr);
        device_ = other.device_;
        inputs_ = std::move(other.inputs_);
        outputs_ = std::move(other.outputs_);
    }
    return *this;
}

Session::~Session() {
    if (session_ != nullptr) ort().ReleaseSession(session_);
}

Result<Session> create_session(const std::filesystem::path& model, Device device, OperatorWait wait) {
    OrtEnv* env = TRY(shared_environment());
    SessionOptionsPtr options = TRY(make_session_options(wait));
    Device runs_on = TRY(add_execution_provider(options.get(), device));
    auto metadata = file_metadata(model);
    if (!metadata || !metadata->exists) return fail("File at `" + path_to_text(model) + "` does not exist");
    OrtSession* raw = TRY(open_session(env, model, options.get()));
    SessionPtr session(raw);
    auto inputs = TRY(describe(raw, ort().SessionGetInputCount, ort().SessionGetInputName, ort().SessionGetInputTypeInfo));
    auto outputs =
        TRY(describe(raw, ort().SessionGetOutputCount, ort().SessionGetOutputName, ort().SessionGetOutputTypeInfo));
    return Session(session.release(), runs_on, std::move(inputs), std::move(outputs));
}

}  // namespace cedar
