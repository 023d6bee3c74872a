/*
 * Checks through the C API that ONNX Runtime loads and computes. One test compares the API and
 * release versions; the other runs a small model from SMOKE_MODEL_DIR on two rows and compares the
 * six results. Calls that answer a status go through one helper, which turns an error into a test
 * failure.
 */
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <array>
#include <string>

namespace {

const OrtApi* api() { return OrtGetApiBase()->GetApi(ORT_API_VERSION); }

// A null status means success. The message belongs to the status, so it is copied before the
// release.
void check(OrtStatus* status) {
    if (status == nullptr) return;
    std::string message = api()->GetErrorMessage(status);
    api()->ReleaseStatus(status);
    FAIL() << message;
}

}  // namespace

TEST(OnnxRuntime, ReportsVersion124) {
    ASSERT_NE(api(), nullptr) << "the runtime does not serve the header's API version";
    // The trailing dot is compared too: 1.24.3 passes, 1.240 does not.
    EXPECT_EQ(std::string(OrtGetApiBase()->GetVersionString()).substr(0, 5), "1.24.");
}

TEST(OnnxRuntime, RunsModelWithExternalWeights) {
    OrtEnv* env = nullptr;
    check(api()->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "smoke", &env));
    OrtSessionOptions* options = nullptr;
    check(api()->CreateSessionOptions(&options));
    OrtSession* session = nullptr;
    check(api()->CreateSession(env, SMOKE_MODEL_DIR "/affine.onnx", options, &session));

    OrtMemoryInfo* memory = nullptr;
    check(api()->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    std::array<float, 8> x = {1, 0, 0, 0, 0, 1, 1, 1};
    std::array<int64_t, 2> shape = {2, 4};
    OrtValue* input = nullptr;
    // The tensor uses x's memory without copying it, so x must outlive input; the length is in
    // bytes, 32 here.
    check(api()->CreateTensorWithDataAsOrtValue(memory, x.data(), sizeof x, shape.data(), shape.size(),
                                                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input));
    const char* input_names[] = {"x"};
    const char* output_names[] = {"y"};
    OrtValue* output = nullptr;
    check(api()->Run(session, nullptr, input_names, &input, 1, output_names, 1, &output));

    float* y = nullptr;
    // y points into output, so the values are compared before output is released.
    check(api()->GetTensorMutableData(output, reinterpret_cast<void**>(&y)));
    // W = arange(12)/4 as 4x3, b = [1, -2, 0.5]: row 0 picks W[0] + b, row 1 sums W[1..3] + b.
    const float expected[] = {1.0f, -1.75f, 1.0f, 5.5f, 3.25f, 6.5f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(y[i], expected[i]) << i;

    api()->ReleaseValue(output);
    api()->ReleaseValue(input);
    api()->ReleaseMemoryInfo(memory);
    api()->ReleaseSession(session);
    api()->ReleaseSessionOptions(options);
    api()->ReleaseEnv(env);
}
