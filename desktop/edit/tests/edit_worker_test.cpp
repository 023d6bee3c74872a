// The edit worker's start, device fallback, Reload and status, over an engine that stands
// in for CUDA and DirectML (this machine has neither). Its engines are real ones loaded
// from the stand-in model set; only the device outcomes and the edit itself are scripted.

#include "desktop/edit/edit_worker.h"

#include <fstream>
#include <map>

#include "desktop/edit/edit_commands.h"
#include "desktop/edit/edit_status.h"
#include "desktop/edit/engine_loading.h"
#include "desktop/edit/tests/edit_test_support.h"
#include "desktop/models/manifest.h"
#include "engine/image/image.h"
#include "platform/files.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using namespace cedar::testing;

// Stands in for the engine behind an EngineSeam. A test sets the outcomes, seam() hands the worker
// three functions that read them, and calls() tells which loads and opens were attempted, in
// order. The functions hold a pointer to this object, so it must stay in place and outlive the
// worker that uses them.
struct FakeEngine {
    std::set<Device> loads{Device::cpu};                // devices whose load succeeds
    std::map<std::string, Device> session_device{};     // "cuda vae_encoder" -> where it really runs
    std::set<std::string> refused_parts{};              // "cuda vision": fails to open
    std::function<Result<RgbImage>(const RgbImage&, const ProgressCallback&)> edit =
        [](const RgbImage& image, const ProgressCallback&) -> Result<RgbImage> { return image; };

    // Returns a copy made under the lock, since the worker's thread may still be adding to the log
    // while the test compares it.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        return log;
    }

    EngineSeam seam() {
        return EngineSeam{
            .load = [this](const LoadOptions& options) -> Result<Engine> {
                // Noted before the outcome is decided, so that a refused device shows in the log
                // too. The folder is logged as passed: an empty path gives "load cpu " with the
                // space at the end.
                note("load " + std::string(device_name(options.device)) + " " + options.model_dir.string());
                if (!loads.contains(options.device)) {
                    // Two layers of error: the tests expect the status to show the outer one,
                    // "load rt_aux", without the file name beneath it.
                    return fail(Error("File at `embed_tokens.f16.bin` does not exist").context("load rt_aux"));
                }
                Engine engine = TRY(load_engine({EDIT_TEST_MODEL_DIR, options.precision, Device::cpu}));
                engine.device = options.device;
                return engine;
            },
            .open_part = [this](const Engine& engine, std::string_view part) -> Result<Session> {
                // The key is the device name, a space and the part, as in "cuda vae_encoder";
                // refused_parts and session_device must be filled with exactly this form.
                std::string key = std::string(device_name(engine.device)) + " " + std::string(part);
                note("open " + key);
                if (refused_parts.contains(key)) return fail("load " + std::string(part) + ".onnx");
                auto runs_on = session_device.find(key);
                // The session has no model behind it and carries just the device it claims to run
                // on: the engine's own, unless session_device names another for this key.
                return Session(nullptr, runs_on == session_device.end() ? engine.device : runs_on->second, {}, {});
            },
            .run_pipeline = [this](Engine&, const RgbImage& image, std::string_view, std::optional<uint32_t>,
                                   const ProgressCallback& progress) { return edit(image, progress); },
        };
    }

    void note(std::string call) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(call));
    }

    // Guards the log alone. The scripted fields have no lock, so a test changes them before it
    // starts a worker or before it sends the Reload that reads them.
    std::mutex mutex;
    std::vector<std::string> log;
};

class EditWorker : public ::testing::Test {
protected:
    // The environment is shared by the whole process, so the variables are named here, and env is
    // built before the body below changes them.
    EditWorker() : env({"EDIT_MODEL_DIR", "EDIT_CPU", "XDG_DATA_HOME", "HOME"}) {
        ::setenv("EDIT_MODEL_DIR", "/models/here", 1);
        ::unsetenv("EDIT_CPU");
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    }

    // The statuses of a whole start.
    std::vector<std::string> start(Settings settings = {}) {
        // Replaces a worker left from an earlier start. The settings are fixed at this point; the
        // fake's outcomes must be set before it.
        worker.emplace(seam, recorded.app, std::move(settings));
        // Each status reads "state|message|device", with the device empty while none is known. The
        // wait also ends on "no-models", so a start without models returns as well.
        return statuses(recorded.wait_until(ready_or_error));
    }

    SavedEnv env;
    TempDir home;
    FakeEngine fake;
    // Built from fake by its default initializer, so it has to be declared after it.
    EngineSeam seam = fake.seam();
    RecordedApp recorded;
    // Declared last so that it is destroyed first: its thread uses the seam, the fake and the
    // recorded app. It is optional because a test scripts the fake before the worker may start.
    std::optional<WorkerThread> worker;
};

// Devices are tried in the order CUDA, DirectML, CPU. A GPU counts as working once its vae_encoder
// opens and the session really runs there; the CPU needs no such test. Only CUDA is warmed up,
// which opens vision, lm and dit but not vae_encoder a second time.
TEST_F(EditWorker, TheFirstDeviceThatWorksIsTheOneReported) {
    struct Case {
        const char* what;
        std::set<Device> loads;
        std::map<std::string, Device> session_device;
        std::set<std::string> refused;
        Settings settings;
        std::vector<std::string> statuses;
        std::vector<std::string> calls;
    } cases[] = {
        {"CUDA works: warmed up, vae_encoder kept from the test",
         {Device::cuda, Device::cpu}, {}, {}, {},
         {"loading|Loading models…|", "ready|Warming up…|cuda", "ready|Ready|cuda"},
         {"load cuda /models/here", "open cuda vae_encoder", "open cuda vision", "open cuda lm", "open cuda dit"}},
        {"no CUDA, DirectML works: no warm-up",
         {Device::directml, Device::cpu}, {}, {}, {},
         {"loading|Loading models…|", "ready|Ready|directml"},
         {"load cuda /models/here", "load directml /models/here", "open directml vae_encoder"}},
        {"both GPU engines load but their vae_encoder does not open",
         {Device::cuda, Device::directml, Device::cpu}, {}, {"cuda vae_encoder", "directml vae_encoder"}, {},
         {"loading|Loading models…|", "ready|Ready|cpu"},
         {"load cuda /models/here", "open cuda vae_encoder", "load directml /models/here", "open directml vae_encoder",
          "load cpu /models/here"}},
        {"sessions asked for on a GPU that ONNX Runtime runs on the CPU never name the GPU",
         {Device::cuda, Device::directml, Device::cpu},
         {{"cuda vae_encoder", Device::cpu}, {"directml vae_encoder", Device::cpu}}, {}, {},
         {"loading|Loading models…|", "ready|Ready|cpu"},
         {"load cuda /models/here", "open cuda vae_encoder", "load directml /models/here", "open directml vae_encoder",
          "load cpu /models/here"}},
        {"gpu \"off\" tries the CPU alone",
         {Device::cuda, Device::cpu}, {}, {}, Settings{.gpu = "off", .tier = {}, .analytics = {}, .checkUpdates = {}},
         {"loading|Loading models…|", "ready|Ready|cpu"},
         {"load cpu /models/here"}},
        {"no device at all: the CPU attempt's own message",
         {}, {}, {}, {},
         {"loading|Loading models…|", "error|Failed to load models: load rt_aux|"},
         {"load cuda /models/here", "load directml /models/here", "load cpu /models/here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.loads = c.loads;
        fake.session_device = c.session_device;
        fake.refused_parts = c.refused;
        fake.log.clear();
        // Without this the previous case's statuses would still be in the record, and its final
        // one would satisfy the wait in start() at once.
        recorded.forget();
        EXPECT_EQ(start(c.settings), c.statuses);
        EXPECT_EQ(fake.calls(), c.calls);
        worker.reset();
    }
}

// The warm-up gives up at the first part that fails to open, and the failure reaches neither the
// state nor the message: the device has already passed its vae_encoder test.
TEST_F(EditWorker, AFailedWarmUpStillEndsReady) {
    fake.loads = {Device::cuda};
    fake.refused_parts = {"cuda vision"};
    EXPECT_EQ(start(), (std::vector<std::string>{"loading|Loading models…|", "ready|Warming up…|cuda",
                                                 "ready|Ready|cuda"}));
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"load cuda /models/here", "open cuda vae_encoder", "open cuda vision"}))
        << "lm and dit stay unopened";
}

TEST_F(EditWorker, TheEllipsisIsOneCharacter) {
    // The three bytes are the UTF-8 form of U+2026, written as escapes so that the comparison does
    // not hang on how an editor saved this file.
    EXPECT_EQ(kMessageLoading, "Loading models\xE2\x80\xA6");
    for (std::string_view message : {kMessageLoading, kMessageWarmingUp, kMessageEditing, kMessageBatchEditing}) {
        EXPECT_TRUE(message.ends_with("\xE2\x80\xA6") && !message.ends_with("...")) << message;
    }
}

// Tier and gpu are matched exactly, case and spaces included: "INT8" and "int8 " fall back to fp16
// just as an absent tier does, and "Off" does not switch the GPU off.
TEST_F(EditWorker, PrecisionAndTheCpuRule) {
    struct Tier {
        std::optional<std::string> tier;
        Precision precision;
    } tiers[] = {{std::nullopt, Precision::fp16}, {"int8", Precision::int8}, {"int4", Precision::int4},
                 {"INT8", Precision::fp16},       {"int8 ", Precision::fp16}, {"fp32", Precision::fp16}};
    for (const Tier& t : tiers) EXPECT_EQ(precision_for_tier(t.tier), t.precision) << t.tier.value_or("absent");
    // These hold only while EDIT_CPU is unset, which the fixture has seen to; the loop that sets
    // it therefore comes last.
    for (const char* gpu : {"Off", "OFF", "on"}) EXPECT_FALSE(cpu_only_for(std::string(gpu))) << gpu;
    EXPECT_FALSE(cpu_only_for(std::nullopt));
    EXPECT_TRUE(cpu_only_for(std::string("off")));
    // The variable's presence decides, not its value: even an empty text or "0" forces the CPU.
    for (const char* value : {"", "0"}) {
        ::setenv("EDIT_CPU", value, 1);
        EXPECT_TRUE(cpu_only_for(std::nullopt)) << "EDIT_CPU=" << value;
    }
}

TEST_F(EditWorker, TheNamedModelFolderIsUsedUncheckedOverAnInstalledSet) {
    auto installed = home.path() / "com.cedarlume.edit" / "models" / "edit";
    std::filesystem::create_directories(installed);
    for (const ModelFile& file : edit_model_files()) {
        { std::ofstream(installed / file.name); }
        // Grows the empty file to the size the manifest gives, without writing real model data.
        // That is enough for the set to be taken as installed, as the last expectation shows.
        std::filesystem::resize_file(installed / file.name, file.size);
    }
    // With the CPU alone there is a single load attempt, so the log holds one line and that line
    // shows the folder chosen.
    const Settings cpu_only{.gpu = "off", .tier = {}, .analytics = {}, .checkUpdates = {}};
    ::setenv("EDIT_MODEL_DIR", "", 1);
    start(cpu_only);
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"load cpu "}) << "the empty path, not the installed set";
    worker.reset();
    fake.log.clear();
    recorded.forget();
    ::unsetenv("EDIT_MODEL_DIR");
    start(cpu_only);
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"load cpu " + installed.string()});
}

TEST_F(EditWorker, WithoutModelsJobsAreDroppedUntilAReload) {
    ::unsetenv("EDIT_MODEL_DIR");
    RegisteredState registered(recorded.app);
    EXPECT_EQ(start(), (std::vector<std::string>{"no-models|Model download required|"}));
    // Sending succeeds because the worker stays alive without models; it takes the jobs and drops
    // them.
    EXPECT_TRUE(worker->send(EditJob{EditJob::Open{"/nowhere.png", 1}}));
    EXPECT_TRUE(worker->send(EditJob{EditJob::Edit{"x", std::nullopt, 2}}));
    ::setenv("EDIT_MODEL_DIR", "/models/here", 1);
    worker->send(EditJob{EditJob::Reload{}});
    // Counts to three statuses instead of using ready_or_error, which the "no-models" already
    // recorded would satisfy before the Reload is handled.
    auto events = recorded.wait_until([](const EventList& e) { return statuses(e).size() == 3; });
    EXPECT_EQ(statuses(events), (std::vector<std::string>{"no-models|Model download required|",
                                                           "loading|Loading models…|", "ready|Ready|cpu"}));
    // Both jobs were queued ahead of the Reload, so once its "ready" is seen they have been dealt
    // with, and a missing event is not merely late.
    EXPECT_FALSE(has_event(events, "edit:opened"));
    EXPECT_FALSE(has_event(events, "edit:done"));
}

// Neither a Reload that finds no models nor one where every device fails clears the device: "cuda"
// stays in each status because no other device has taken its place.
TEST_F(EditWorker, AReloadKeepsTheDeviceShownUntilAnotherIsChosen) {
    fake.loads = {Device::cuda};
    RegisteredState registered(recorded.app);
    start();
    recorded.forget();
    ::unsetenv("EDIT_MODEL_DIR");
    worker->send(EditJob{EditJob::Reload{}});
    EXPECT_EQ(statuses(recorded.wait_until(ready_or_error)),
              (std::vector<std::string>{"no-models|Model download required|cuda"}));
    recorded.forget();
    fake.loads = {};
    ::setenv("EDIT_MODEL_DIR", "/models/here", 1);
    worker->send(EditJob{EditJob::Reload{}});
    EXPECT_EQ(statuses(recorded.wait_until(ready_or_error)),
              (std::vector<std::string>{"loading|Loading models…|cuda", "error|Failed to load models: load rt_aux|cuda"}));

    // The worker has ended: sends fail, and nothing more is reported.
    worker->stop();
    worker.reset();
    // The two events since the last forget() are the "loading" and "error" checked above; ending
    // the worker adds none.
    EXPECT_EQ(recorded.events().size(), 2u);
}

TEST_F(EditWorker, AfterTheErrorStateJobsFindNoWorker) {
    fake.loads = {};
    start();
    // The error status is reported before the worker's receiver is gone, so a send may still
    // succeed for a moment. The loop retries every 5 ms until one fails, with ten seconds as the
    // limit so that a worker that stays alive fails the test instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker->send(EditJob{EditJob::Open{"/nowhere.png", 7}}) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(worker->send(EditJob{EditJob::Reload{}})) << "the receiver is gone";
    // The last status can still be read after the worker has ended.
    EXPECT_EQ(worker->status().state, "error");
    EXPECT_FALSE(has_event(recorded.events(), "edit:opened"));
}

// A small picture on disk, for the jobs.
std::string write_picture(const std::filesystem::path& path) {
    // 4 by 2 pixels of 3 bytes each: 24 bytes, all 90.
    RgbImage image{4, 2, std::vector<uint8_t>(4 * 2 * 3, 90)};
    EXPECT_TRUE(write_file(path, encode_png(image).value()));
    return path.string();
}

TEST_F(EditWorker, EditErrorsCarryTheGpuHintExceptOnCuda) {
    fake.edit = [](const RgbImage&, const ProgressCallback& progress) -> Result<RgbImage> {
        progress(0.05f, "Reading the image");
        // JSON has no NaN, so this fraction must arrive as null. The 0.05f before it arrives as
        // 0.05000000074505806, the float's exact value widened to a double.
        progress(std::numeric_limits<float>::quiet_NaN(), "Generating");
        return fail(Error("Non-zero status code returned while running Conv node").context("run dit"));
    };
    const std::string picture = write_picture(home.path() / "photo.png");
    for (Device device : {Device::cpu, Device::directml, Device::cuda}) {
        SCOPED_TRACE(device_name(device));
        // The device under test is the first in the trial order whose load succeeds, so it is the
        // one in use when the edit fails.
        fake.loads = {device, Device::cpu};
        recorded.forget();
        start();
        worker->send(EditJob{EditJob::Open{picture, 1}});
        worker->send(EditJob{EditJob::Edit{"x", 1024, 2}});
        const std::string shown = std::string(device_name(device));
        auto events = recorded.wait_for_job_end("edit:done");
        EXPECT_EQ(texts_of(events, "edit:progress"),
                  (std::vector<std::string>{R"({"fraction":0.05000000074505806,"id":2,"label":"Reading the image"})",
                                            R"({"fraction":null,"id":2,"label":"Generating"})"}));
        const std::string hint = device == Device::cuda ? "" : ". Cedarlume Edit needs an NVIDIA RTX GPU (CUDA) to run edits.";
        EXPECT_EQ(texts_of(events, "edit:done"),
                  std::vector<std::string>{R"({"error":"run dit)" + hint + R"(","id":2,"ok":false})"});
        auto seen = statuses(events);
        // Compares the last two statuses only, since the start before them differs by device: CUDA
        // adds a warm-up.
        EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
                  (std::vector<std::string>{"busy|Editing…|" + shown, "ready|Ready|" + shown}));
        worker.reset();
    }
}

TEST_F(EditWorker, ACancelDuringTheSecondOfFiveFinishesItAndStopsThere) {
    RegisteredState registered(recorded.app);
    int edits = 0;
    fake.edit = [&](const RgbImage& image, const ProgressCallback&) -> Result<RgbImage> {
        // Cancels from inside the second edit, while that picture is being worked on. The edit
        // still returns its image, so it counts as done, and the batch stops before the third.
        if (++edits == 2) cancel_batch(Json::object(), recorded.app).value();
        return image;
    };
    Json paths = Json::array();
    for (char name : std::string("abcde")) paths.push_back(write_picture(home.path() / (std::string(1, name) + ".png")));
    start();
    // The answer is the batch's id, 1, which the closing event carries as well. The job waits in
    // the registered state until forward() below passes it to the worker.
    EXPECT_EQ(write_json(run_batch(Json{{"paths", paths}, {"instruction", "x"}, {"outDir", home.path().string()}},
                                   recorded.app)
                             .value()),
              "1");
    worker->forward(registered);
    auto events = recorded.wait_for("edit:batch-done");
    // The three pictures not reached count as neither done nor failed: 2 and 0 out of 5.
    EXPECT_EQ(texts_of(events, "edit:batch-done"),
              std::vector<std::string>{R"({"cancelled":true,"done":2,"failed":0,"id":1,"total":5})"});
    EXPECT_EQ(texts_of(events, "edit:batch-progress").size(), 2u);
    EXPECT_EQ(edits, 2);
}

}  // namespace
}  // namespace cedar
