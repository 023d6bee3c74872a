/*
 * Checks how model files are opened as ONNX Runtime sessions and run on named float tensors.
 * create_session has to pick the device, refuse bad requests and paths with a readable error, and
 * size its thread pool; run_session takes the opened session with input tensors and the wanted
 * output names. Most tests use the small decoder model, and those that need a broken file build it
 * in a temporary folder. Sessions share one runtime environment within the process, which matters
 * wherever threads are counted or started.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/edit/session.h"
#include "platform/files.h"
#include "platform/tests/bounded_call.h"
#include "platform/tests/fifo.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

const std::filesystem::path models = EDIT_TEST_MODEL_DIR;

TEST(DeviceName, IsTheStatusText) {
    EXPECT_EQ(device_name(Device::cpu), "cpu");
    EXPECT_EQ(device_name(Device::directml), "directml");
    EXPECT_EQ(device_name(Device::webgpu), "webgpu");
    EXPECT_EQ(device_name(Device::cuda), "cuda");
}

TEST(CreateSession, ReadsInputAndOutputNamesAndTypes) {
    auto session = create_session(models / "vae_decoder.onnx", Device::cpu);
    ASSERT_TRUE(session) << session.error().to_string();
    ASSERT_EQ(session->inputs().size(), 1u);
    EXPECT_EQ(session->inputs()[0].name, "latent");
    // 1 is the ONNX element type code for 32-bit float.
    EXPECT_EQ(session->inputs()[0].element_type, 1);
    ASSERT_EQ(session->outputs().size(), 1u);
    EXPECT_EQ(session->outputs()[0].name, "image");
    EXPECT_EQ(session->device(), Device::cpu);
}

// Linux keeps one entry in this folder for each thread of the process, so counting entries counts
// threads.
size_t thread_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Under `taskset` or in a cpuset, a session's pool has a thread for each core the process
// may use (the caller's own thread counts as one), not one for each core of the machine.
TEST(CreateSession, PoolsOneThreadPerUsableCore) {
    // Opening a session once beforehand keeps threads that belong to the environment out of the
    // difference measured below.
    ASSERT_TRUE(create_session(models / "vae_decoder.onnx", Device::cpu));  // the shared environment exists
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        // Takes the first two cores the process is allowed to use, since cores 0 and 1 may not be
        // among them.
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
    }
    size_t added = 0;
    // Affinity set with pid 0 applies to the calling thread and is inherited by the threads it
    // starts. Narrowing a separate thread leaves the test's own thread, and so the later tests,
    // with the full set.
    std::thread narrowed([&] {
        ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
        const size_t before = thread_count();
        auto session = create_session(models / "vae_decoder.onnx", Device::cpu);
        ASSERT_TRUE(session) << session.error().to_string();
        // The count is taken while the session is still alive, as its pool ends with it.
        added = thread_count() - before;
    });
    narrowed.join();
    // Two usable cores mean one added thread. On a machine with a single core, taken is 1 and none
    // may be added.
    EXPECT_EQ(added, static_cast<size_t>(taken - 1));
}

// ONNX Runtime here is a CPU build: the GPU providers cannot be added, the session still
// opens, and it says it runs on the CPU rather than claiming the GPU it was asked for.
TEST(CreateSession, GpuDevicesFallBackToCpuAndSaySo) {
    // WebGPU is left out because it is refused outright instead of falling back.
    for (Device device : {Device::directml, Device::cuda}) {
        auto session = create_session(models / "vae_decoder.onnx", device);
        ASSERT_TRUE(session) << device_name(device) << ": " << session.error().to_string();
        EXPECT_EQ(session->device(), Device::cpu) << device_name(device);
    }
}

TEST(CreateSession, RefusalsAndMissingFiles) {
    // Every case uses the same missing file, so the message shows which check comes first: an
    // unsupported or unknown device is refused before the path is looked at.
    const auto missing = models / "nothing_here.onnx";
    struct Case {
        Device device;
        std::string expected;
    };
    const Case cases[] = {
        {Device::webgpu, "built without the `webgpu` feature"},  // checked before the file
        {Device::cpu, "File at `" + missing.string() + "` does not exist"},
        {Device::directml, "File at `" + missing.string() + "` does not exist"},
        {static_cast<Device>(7), "unknown device 7"},
    };
    for (const Case& c : cases) {
        auto session = create_session(missing, c.device);
        ASSERT_FALSE(session);
        // The chain has a single entry, so the message stands alone with no added context.
        EXPECT_EQ(session.error().chain(), std::vector<std::string>{c.expected});
    }
}

// ONNX Runtime opens the model by its path; a FIFO there would hold it for good.
TEST(CreateSession, AFifoIsRefusedBeforeTheRuntimeOpensIt) {
    testing::TempDir dir;
    testing::Fifo fifo(dir / "lm.onnx");
    const std::filesystem::path path = fifo.path;
    // The path is captured by value, because a call stuck on the FIFO could outlive this test's
    // variables. An empty result means the call did not finish in time.
    auto session = testing::bounded_call([path] { return create_session(path, Device::cpu); });
    ASSERT_TRUE(session) << "the session waits on the FIFO";
    ASSERT_FALSE(*session);
    EXPECT_EQ(session->error().chain(), (std::vector<std::string>{path.string(), "not a regular file"}));
}

TEST(CreateSession, FileThatIsNotOnnxGivesRuntimeMessage) {
    testing::TempDir dir;
    ASSERT_TRUE(write_file(dir / "bad.onnx", std::string_view("this is not a model")));
    auto session = create_session(dir / "bad.onnx", Device::cpu);
    ASSERT_FALSE(session);
    // The wording belongs to the runtime, so the test asks only that there is a message.
    EXPECT_EQ(session.error().chain().size(), 1u);
    EXPECT_FALSE(session.error().message().empty());
}

TEST(CreateSession, MissingExternalWeightsIsAnError) {
    testing::TempDir dir;
    auto model = read_file_bytes(models / "vae_encoder.onnx");
    ASSERT_TRUE(model);
    // Only the graph is copied, without the .onnx.data file beside it, so opening has to fail on
    // the weights and not wait until the first run.
    ASSERT_TRUE(write_file(dir / "vae_encoder.onnx", *model));
    EXPECT_FALSE(create_session(dir / "vae_encoder.onnx", Device::cpu));
}

TEST(CreateSession, ThreadsShareOneEnvironment) {
    // Each thread writes its own bool, which is a separate object. A std::vector<bool> packs its
    // elements into shared words, and these writes would race.
    std::array<bool, 4> ok{};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ok.size(); ++i) {
        threads.emplace_back([&ok, i] { ok[i] = create_session(models / "vae_decoder.onnx", Device::cpu).has_value(); });
    }
    for (auto& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
}

TEST(RunSession, RunsByNamesWithFloatTensors) {
    auto session = create_session(models / "vae_decoder.onnx", Device::cpu);
    ASSERT_TRUE(session);
    std::vector<float> latent(128, 0.0f);
    latent[0] = 0.25f, latent[1] = -0.5f, latent[2] = 1.0f;
    const InputTensor inputs[] = {{"latent", {1, 128, 1, 1}, latent}};
    const std::string_view names[] = {"image"};
    auto outputs = run_session(*session, inputs, names);
    ASSERT_TRUE(outputs) << outputs.error().to_string();
    ASSERT_EQ(outputs->size(), 1u);
    const OutputTensor& image = (*outputs)[0];
    EXPECT_EQ(image.shape(), (std::vector<int64_t>{1, 3, 16, 16}));
    ASSERT_EQ(image.values().size(), 3u * 256);
    EXPECT_EQ(image.values()[0], 0.25f);
    // The output is planar with 256 values per plane: 256 + 255 is the last pixel of the second
    // plane, and 512 + 17 is row 1, column 1 of the third.
    EXPECT_EQ(image.values()[256 + 255], -0.5f);
    EXPECT_EQ(image.values()[512 + 17], 1.0f);
}

TEST(RunSession, RuntimeErrorsComeBackAsErrors) {
    auto session = create_session(models / "vae_decoder.onnx", Device::cpu);
    ASSERT_TRUE(session);
    std::vector<float> latent(128, 0.0f);
    const std::string_view image[] = {"image"};
    const std::string_view unknown[] = {"pixels"};
    const InputTensor right[] = {{"latent", {1, 128, 1, 1}, latent}};
    const InputTensor wrong_name[] = {{"latents", {1, 128, 1, 1}, latent}};
    // This shape calls for 1 * 128 * 2 * 1 = 256 values but the buffer has 128. Each of the three
    // calls has one thing wrong, so each refusal has a single cause.
    const InputTensor wrong_size[] = {{"latent", {1, 128, 2, 1}, latent}};
    EXPECT_FALSE(run_session(*session, right, unknown));
    EXPECT_FALSE(run_session(*session, wrong_name, image));
    EXPECT_FALSE(run_session(*session, wrong_size, image));
}

}  // namespace
}  // namespace cedar
