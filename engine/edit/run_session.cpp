/*
 * Runs a session once: wraps the caller's float buffers as ONNX Runtime values, passes them in by
 * name and turns each result into an OutputTensor that owns its buffer. Raw handles go into owning
 * wrappers before the next step that can fail, and ownership of a result moves from ValuePtr to
 * OutputTensor only after its type, shape and data pointer have been read.
 */
#include <utility>

#include "engine/edit/ort_api.h"
#include "engine/edit/session.h"

namespace cedar {
namespace {

Result<ValuePtr> make_input(const OrtMemoryInfo* memory, const InputTensor& input) {
    OrtValue* raw = nullptr;
    // ONNX Runtime only reads an input's buffer, though its signature takes it mutable.
    void* data = const_cast<float*>(input.values.data());
    // The value refers to the caller's buffer without copying it, so that buffer must outlive the
    // run. The length is passed in bytes, the shape as a count of dimensions.
    TRY(ort_check(ort().CreateTensorWithDataAsOrtValue(memory, data, input.values.size_bytes(), input.shape.data(),
                                                       input.shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw)));
    return ValuePtr(raw);
}

Result<OutputTensor> read_float_output(ValuePtr value, std::string_view name) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    TRY(ort_check(ort().GetTensorTypeAndShape(value.get(), &info)));
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t count = 0;
    std::vector<int64_t> shape;
    // The lambda gathers the first failure instead of leaving the function, so that `info` is
    // released on success and failure alike before the error is passed on.
    auto described = [&]() -> Result<void> {
        TRY(ort_check(ort().GetTensorElementType(info, &element)));
        TRY(ort_check(ort().GetTensorShapeElementCount(info, &count)));
        size_t rank = 0;
        TRY(ort_check(ort().GetDimensionsCount(info, &rank)));
        shape.resize(rank);
        return ort_check(ort().GetDimensions(info, shape.data(), rank));
    }();
    ort().ReleaseTensorTypeAndShapeInfo(info);
    TRY(std::move(described));
    // Must come before the data is viewed as floats: `count` counts elements, and another element
    // type would be read with the wrong width.
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return fail("output `" + std::string(name) + "` is not a tensor of 32-bit floats");
    }
    float* data = nullptr;
    TRY(ort_check(ort().GetTensorMutableData(value.get(), reinterpret_cast<void**>(&data))));
    // Until this release a failed call leaves the buffer with `value`, which frees it on return.
    return OutputTensor(value.release(), std::move(shape), std::span<const float>(data, count));
}

}  // namespace

OutputTensor::OutputTensor(OrtValue* value, std::vector<int64_t> shape, std::span<const float> values)
    : value_(value), shape_(std::move(shape)), values_(values) {}

// Emptying the source keeps its destructor from releasing the same buffer. The span stays valid
// because it points into ONNX Runtime's memory, not into this object.
OutputTensor::OutputTensor(OutputTensor&& other) noexcept
    : value_(std::exchange(other.value_, nullptr)),
      shape_(std::move(other.shape_)),
      values_(std::exchange(other.values_, {})) {}

OutputTensor& OutputTensor::operator=(OutputTensor&& other) noexcept {
    // Without this check a self-assignment would release the buffer it is about to keep.
    if (this != &other) {
        if (value_ != nullptr) ort().ReleaseValue(value_);
        value_ = std::exchange(other.value_, nullptr);
        shape_ = std::move(other.shape_);
        values_ = std::exchange(other.values_, {});
    }
    return *this;
}

OutputTensor::~OutputTensor() {
    if (value_ != nullptr) ort().ReleaseValue(value_);
}

Result<std::vector<OutputTensor>> run_session(Session& session, std::span<const InputTensor> inputs,
                                              std::span<const std::string_view> output_names) {
    OrtMemoryInfo* raw_memory = nullptr;
    TRY(ort_check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory)));
    MemoryInfoPtr memory(raw_memory);
    std::vector<ValuePtr> owned;
    for (const InputTensor& input : inputs) owned.push_back(TRY(make_input(memory.get(), input)));

    std::vector<std::string> input_texts, output_texts(output_names.begin(), output_names.end());
    std::vector<const char*> input_ptrs, output_ptrs;
    std::vector<const OrtValue*> input_values;
    for (size_t i = 0; i < inputs.size(); ++i) {
        input_texts.emplace_back(inputs[i].name);
        input_values.push_back(owned[i].get());
    }
    // Pointers are taken only once the string vectors are complete, as growth would move short
    // strings and leave the pointers dangling. The copies exist because a string_view need not end
    // in a null byte.
    for (const auto& text : input_texts) input_ptrs.push_back(text.c_str());
    for (const auto& text : output_texts) output_ptrs.push_back(text.c_str());

    // Null entries ask ONNX Runtime to allocate the outputs itself.
    std::vector<OrtValue*> results(output_names.size(), nullptr);
    TRY(ort_check(ort().Run(session.handle(), nullptr, input_ptrs.data(), input_values.data(), inputs.size(),
                            output_ptrs.data(), output_ptrs.size(), results.data())));
    // All results get an owner before the first is read, so a failure on one still frees the rest.
    std::vector<ValuePtr> held;
    for (OrtValue* value : results) held.emplace_back(value);
    std::vector<OutputTensor> outputs;
    for (size_t i = 0; i < held.size(); ++i) outputs.push_back(TRY(read_float_output(std::move(held[i]), output_names[i])));
    return outputs;
}

}  // namespace cedar
