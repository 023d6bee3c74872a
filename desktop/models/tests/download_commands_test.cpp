/*
 * Runs the download and cancel commands against a local server and temporary folders, then checks
 * their answers, page events, analytics and worker jobs. The fixture points the environment at
 * those places before a command runs, and its helpers drain the queues the commands fill. Sparse
 * files can stand in for real models because the installed test looks at lengths, not contents.
 */
#include "desktop/models/download_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/app_state.h"
#include "desktop/models/tests/download_fixture.h"
#include "desktop/tests/registered_state.h"
#include "platform/tests/saved_env.h"

namespace cedar {
namespace {

using testing::DownloadServer;
using testing::SavedEnv;
using testing::TempDir;
using Command = Result<OrderedJson> (*)(const webview::CallArgs&, const webview::AppHandle&);

// Sparse files of the manifest's sizes: the whole editor set costs nothing on disk.
void lay_out(const std::filesystem::path& folder, const std::vector<ModelFile>& files) {
    std::filesystem::create_directories(folder);
    for (const ModelFile& file : files) {
        { std::ofstream(folder / file.name); }
        // Growing the empty file leaves a hole, so even an 8 GB entry takes almost no disk space.
        std::filesystem::resize_file(folder / file.name, file.size);
    }
}

// Members are built in the order they are declared, before the constructor's body changes the
// environment. `env` comes first, so it is in place before those changes and destroyed after the
// server and the app.
class DownloadCommands : public ::testing::Test {
protected:
    DownloadCommands() {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        ::setenv("CEDARLUME_MODEL_HOST", server.base_url().c_str(), 1);
        // Both events are listened to, so a test can also notice progress sent under the other
        // set's name.
        app.core().events.listen("model:progress", {}, 1);
        app.core().events.listen("model:tools-progress", {}, 2);
    }

    // Folds both outcomes into one string: the answer as JSON, so success reads "null", or else
    // the error's text.
    std::string run(Command command, const Json& args = Json::object()) {
        auto answer = command(args, app);
        return answer ? write_json(*answer) : answer.error().message();
    }
    // "{event} {payload}" for each event delivered to the page since the last call.
    std::vector<std::string> delivered() {
        std::vector<std::string> events;
        auto batch = app.core().events.take_delivery("main");
        if (!batch) return events;
        Json items = *parse_json(*batch);
        for (const Json& item : items) {
            events.push_back(item["event"].get<std::string>() + " " + write_json(item["payload"]));
        }
        return events;
    }
    // Empties the queue without waiting, so each call returns only what came since the last one. A
    // message other than Track makes std::get throw, which fails the test.
    std::vector<std::string> tracked() {
        std::vector<std::string> names;
        while (auto message = registered_.analytics->try_recv()) {
            names.push_back(std::get<WorkerMessage::Track>(message->value).event.e);
        }
        return names;
    }
    // Empties the job queue too; jobs of other kinds are dropped and add 0.
    size_t reloads() {
        size_t count = 0;
        while (auto job = registered_.jobs->try_recv()) count += std::holds_alternative<EditJob::Reload>(job->value);
        return count;
    }

    SavedEnv env{"XDG_DATA_HOME", "HOME", "CEDARLUME_MODEL_HOST"};
    TempDir home;
    TempDir served;
    DownloadServer server{served.path()};
    // The folder under XDG_DATA_HOME carries the same identifier that the app below is given.
    std::filesystem::path local = home.path() / "com.cedarlume.edit";
    webview::AppHandle app{
        std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{}, [] {}, nullptr)};
    RegisteredState registered_{app};
};

TEST_F(DownloadCommands, TheUpscalerSetArrivesWithItsProgressEvents) {
    lay_out(served.path() / "models" / "restore", tools_model_files());
    EXPECT_EQ(run(download_tools_models), "null");
    EXPECT_TRUE(is_set_installed(local / "models" / "tools", tools_model_files()));
    auto events = delivered();
    ASSERT_FALSE(events.empty());
    // The last event must show the whole set: 4,944,804 + 68,656,254 = 73,601,058 bytes.
    EXPECT_EQ(events.back(), R"(model:tools-progress {"received":73601058,"total":73601058})");
    for (const std::string& event : events) EXPECT_TRUE(event.starts_with("model:tools-progress ")) << event;
    EXPECT_EQ(tracked(), std::vector<std::string>{"tools_model_download"});
    EXPECT_EQ(reloads(), 0u);
    auto requests = server.requests();
    // One request per file, in manifest order.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["request_line"], "GET /models/restore/realesr_general_x4v3.onnx HTTP/1.1");
}

// Nothing is served here: files of the right length are not fetched again, yet the page still gets
// one full progress event and the worker its Reload.
TEST_F(DownloadCommands, ACompleteEditorSetIsReportedAndReloaded) {
    lay_out(local / "models" / "edit", edit_model_files());
    EXPECT_EQ(run(download_model, {{"tier", "int8"}}), "null");
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(delivered(), std::vector<std::string>{R"(model:progress {"received":17887593389,"total":17887593389})"});
    EXPECT_EQ(tracked(), std::vector<std::string>{"model_download"});
    EXPECT_EQ(reloads(), 1u);
}

TEST_F(DownloadCommands, TheMissingEditorFileIsFetchedThenTheWorkerReloads) {
    auto files = edit_model_files();
    lay_out(local / "models" / "edit", files);
    std::filesystem::remove(local / "models" / "edit" / "LICENSE");
    // `files.back()` is LICENSE, the manifest's last entry, so the server holds just the one file
    // the local folder lacks. Moving that entry in the table would break this test.
    lay_out(served.path() / "models" / "edit", {files.back()});
    EXPECT_EQ(run(download_model, {{"tier", "fp16"}}), "null");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0]["request_line"], "GET /models/edit/LICENSE HTTP/1.1");
    EXPECT_TRUE(find_edit_models(app));
    EXPECT_EQ(reloads(), 1u);
}

TEST_F(DownloadCommands, FailuresAnswerTheirTextAndSendNoReload) {
    EXPECT_EQ(run(download_model), "command download_model missing required key tier");
    EXPECT_EQ(tracked(), std::vector<std::string>{}) << "refused by the bridge before the body";
    // The served folder is empty, so the first file of the manifest already fails and ends the
    // download.
    EXPECT_EQ(run(download_model, {{"tier", "fp16"}}), "downloading dit.onnx: HTTP status 404 Not Found");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(run(download_tools_models), "no app data dir");
    // Both downloads count although they failed, since the event is tracked once a command's body
    // starts. The call without a tier is absent because it never got that far.
    EXPECT_EQ(tracked(), (std::vector<std::string>{"model_download", "tools_model_download"}));
    EXPECT_EQ(reloads(), 0u);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".local"));
}

TEST_F(DownloadCommands, ASecondDownloadOfARunningSetIsRefusedAndCancelReachesTheFirst) {
    lay_out(served.path() / "models" / "restore", tools_model_files());
    // 100,000 bytes is well short of the first file's 4,944,804, so the transfer is still under
    // way when the server holds it.
    server.set_faults({{"*", {{"hold_after", 100'000}}}});
    std::string first;
    std::thread transfer([&] { first = run(download_tools_models); });
    // Waiting for the hold makes sure the first download has claimed the set before the second one
    // asks for it.
    ASSERT_TRUE(server.wait_until_held());
    EXPECT_EQ(run(download_tools_models), "a download is already running");
    EXPECT_EQ(run(cancel_tools_download), "null");
    server.release();
    // `first` is written by the other thread and may be read only after this join.
    transfer.join();
    EXPECT_EQ(first, "download cancelled");
    // The refused call is tracked as well, but it sends no request: the server saw only the first
    // download's.
    EXPECT_EQ(tracked(), (std::vector<std::string>{"tools_model_download", "tools_model_download"}));
    EXPECT_EQ(server.requests().size(), 1u);

    // With the hold lifted, a new run must finish, which it could not if the earlier cancel still
    // applied.
    server.set_faults(Json::object());
    EXPECT_EQ(run(download_tools_models), "null") << "the set is free again, and a fresh flag was armed";
}

TEST_F(DownloadCommands, CancelWithoutADownloadDoesNothing) {
    EXPECT_EQ(run(cancel_download), "null");
    EXPECT_EQ(run(cancel_tools_download), "null");
    // An app without registered state. The command is called directly because run() passes the
    // fixture's own app.
    webview::AppHandle bare{
        std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{}, [] {}, nullptr)};
    EXPECT_FALSE(cancel_download(Json::object(), bare)) << "the state is required";
}

}  // namespace
}  // namespace cedar
