/*
 * Pins down how a build without CUDA treats the requested device: a CUDA request is refused
 * outright, while a DirectML request still yields a session, which then reports the CPU.
 */
#include <gtest/gtest.h>

#include "engine/edit/session.h"

namespace cedar {
namespace {

// This program links engine_edit_without_cuda, as the MCP server does.
TEST(WithoutCuda, CudaIsRefusedBeforeTheFile) {
    auto session = create_session(std::filesystem::path(EDIT_TEST_MODEL_DIR) / "missing.onnx", Device::cuda);
    ASSERT_FALSE(session);
    // The whole chain is this one message, with nothing about the file.
    EXPECT_EQ(session.error().chain(), std::vector<std::string>{"built without the `cuda` feature"});
}

TEST(WithoutCuda, OtherDevicesStillWork) {
    auto session = create_session(std::filesystem::path(EDIT_TEST_MODEL_DIR) / "vae_decoder.onnx", Device::directml);
    ASSERT_TRUE(session) << session.error().to_string();
    EXPECT_EQ(session->device(), Device::cpu);
}

}  // namespace
}  // namespace cedar
