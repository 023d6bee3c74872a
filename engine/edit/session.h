#pragma once
// Inference sessions over ONNX Runtime: the one place that creates them. A session
// remembers the names and element types of its inputs and outputs and the device it
// really runs on, and is run by input and output names with float tensors.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

struct OrtSession;
struct OrtValue;

namespace cedar {

// The execution device of a session; the values are the stored byte.
enum class Device : uint8_t { cpu = 0, directml = 1, webgpu = 2, cuda = 3 };

// "cpu", "directml", "webgpu" or "cuda": what status reports show.
std::string_view device_name(Device device);

struct TensorInfo {
    std::string name;
    int32_t element_type = 0;  // ONNX's element type code (1 is 32-bit float)
};

// A float tensor handed to a run; the caller keeps the values alive during the run.
struct InputTensor {
    std::string_view name;
    std::vector<int64_t> shape;
    std::span<const float> values;
};

// One output of a run, owning ONNX Runtime's buffer.
class OutputTensor {
public:
    OutputTensor(OrtValue* value, std::vector<int64_t> shape, std::span<const float> values);
    OutputTensor(OutputTensor&&) noexcept;
    OutputTensor& operator=(OutputTensor&&) noexcept;
    ~OutputTensor();

    const std::vector<int64_t>& shape() const { return shape_; }
    // Empty unless the output is a float tensor; run_session checks that.
    std::span<const float> values() const { return values_; }

private:
    OrtValue* value_ = nullptr;
    std::vector<int64_t> shape_;
    std::span<const float> values_;
};

// How a session's operator threads wait for their next piece of work. Spinning answers a
// few microseconds sooner, which many short runs (the upscaler's tiles) feel; sleeping
// leaves the cores between operators to the program's other threads, such as a window
// drawing the progress of the run.
enum class OperatorWait { spin, sleep };

class Session {
public:
    Session(OrtSession* session, Device device, std::vector<TensorInfo> inputs, std::vector<TensorInfo> outputs);
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // The device the session really runs on: cpu whenever the asked-for provider
    // could not be added, so no caller can report a GPU that is not in use.
    Device device() const { return device_; }
    const std::vector<TensorInfo>& inputs() const { return inputs_; }
    const std::vector<TensorInfo>& outputs() const { return outputs_; }
    OrtSession* handle() const { return session_; }

private:
    OrtSession* session_ = nullptr;
    Device device_ = Device::cpu;
    std::vector<TensorInfo> inputs_;
    std::vector<TensorInfo> outputs_;
};

// Creates a session of the model file on `device`. DirectML and CUDA fall back to the
// CPU when ONNX Runtime cannot add their provider; webgpu is refused, and so is cuda
// in a program built without it (see cuda_feature.h).
Result<Session> create_session(const std::filesystem::path& model, Device device,
                               OperatorWait wait = OperatorWait::spin);

// Runs the session once with float inputs, in the order given, and returns the named
// outputs as float tensors in the order asked. ONNX Runtime's errors come back unchanged.
Result<std::vector<OutputTensor>> run_session(Session& session, std::span<const InputTensor> inputs,
                                              std::span<const std::string_view> output_names);

}  // namespace cedar
