/*
 * Runs commands by name through dispatch_command, as a page's call would, and compares the JSON
 * envelope that comes back. Program supplies the application around them and records what would
 * have been opened. A test whose command needs the managed state calls register_state first;
 * without it such a command answers with an error. The onboarding and folder tests work on real
 * files in a temporary directory and need no state.
 */
#include "desktop/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "desktop/onboarding.h"
#include "desktop/tests/registered_state.h"
#include "platform/tests/bounded_call.h"
#include "platform/tests/fifo.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using cedar::testing::bounded_call;
using cedar::testing::Fifo;
using cedar::testing::SavedEnv;
using cedar::testing::TempDir;

// Must stay where it was built: the opener callback captures `this`, so a copied or moved Program
// would leave the core writing to the old object.
struct Program {
    Program()
        : core(std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{"Cedarlume Edit", "0.7.0"},
                                                  [] {},
                                                  [this](const std::string& target) -> Result<void> {
                                                      // Records the target and reports success, so nothing
                                                      // is launched and tests can check what was asked
                                                      // for.
                                                      opened.push_back(target);
                                                      return {};
                                                  })),
          app(core) {}

    // A state whose analytics thread has already ended.
    AppState& register_state() { return *RegisteredState(app).state; }

    // The envelope of one call; empty when the name is not a command.
    std::string call(std::string command, std::string_view args = "{}") {
        // The reply callback writes to this local by reference, so call() suits commands that
        // answer before dispatch_command returns.
        std::string reply;
        webview::Invocation invocation(command, parse_json(args).value(), [&](std::string e) { reply = e; });
        // False means that no command has this name. The rejection's own envelope is dropped, and
        // the empty string returned instead cannot be confused with a known command's error, which
        // is a JSON text.
        if (!dispatch_command(invocation, app)) {
            invocation.reject("unknown");
            return "";
        }
        return reply;
    }

    // Declared before the core, so it is built first and destroyed after this object's hold on the
    // core is gone.
    std::vector<std::string> opened;
    std::shared_ptr<webview::AppCore> core;
    webview::AppHandle app;
};

// Compares a vector, so the order of the table is checked along with the spelling; adding,
// renaming or moving a command has to be matched here.
TEST(Commands, TheTableHoldsTheTwentySixNames) {
    std::vector<std::string_view> names;
    for (const Command& command : command_table()) names.push_back(command.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "open_image", "run_edit", "run_batch", "cancel_batch", "save_image", "get_status",
                         "get_settings", "settings_opened", "set_settings", "open_update_url", "model_status",
                         "download_model", "cancel_download", "run_tools", "preview_tools", "cancel_tools",
                         "download_tools_models", "cancel_tools_download", "open_folder", "onboarded",
                         "set_onboarded", "check_updates", "tools_model_status", "mcp_info", "mcp_add_claude",
                         "mcp_remove_claude"}));
    // The commands flagged as tasks, kept as a set because their place in the table is already
    // checked above.
    std::set<std::string_view> tasks;
    for (const Command& command : command_table()) {
        if (command.task) tasks.insert(command.name);
    }
    EXPECT_EQ(tasks, (std::set<std::string_view>{"download_model", "download_tools_models", "check_updates"}));
}

TEST(Commands, UnknownNamesAreNotHandled) {
    Program program;
    // Near misses: wrong case, a trailing space, nothing at all, a name one letter short and a
    // plugin-style name. Lookup neither trims, folds case nor accepts prefixes.
    for (std::string name : {"Get_status", "get_status ", "", "get_statu", "plugin:event|emit"}) {
        EXPECT_EQ(program.call(name), "") << name;
    }
}

TEST(Commands, StatusNeedsTheStateAndIsCopiedWhole) {
    Program program;
    EXPECT_EQ(program.call("get_status"),
              R"({"ok":false,"error":"command get_status needs the application state, which is not ready"})");
    AppState& state = program.register_state();
    EXPECT_EQ(program.call("get_status"),
              R"({"ok":true,"value":{"state":"loading","message":"Starting","device":""}})");
    {
        // The block ends the lock before the next call, which reads the same status on this
        // thread.
        std::lock_guard lock(state.status->mutex);
        state.status->value = {"ready", "Ready", "cpu"};
    }
    EXPECT_EQ(program.call("get_status"), R"({"ok":true,"value":{"state":"ready","message":"Ready","device":"cpu"}})");
    // register_state drops its temporary RegisteredState, and the receivers with it, so the
    // message has no reader left. The command still succeeds.
    EXPECT_EQ(program.call("settings_opened"), R"({"ok":true,"value":null})") << "analytics thread gone";
}

TEST(Commands, JobIdsAndCancelSlots) {
    Program program;
    AppState& state = program.register_state();
    // Ids start at 1 and go up by one with each take.
    EXPECT_EQ(state.take_job_id(), 1u);
    EXPECT_EQ(state.take_job_id(), 2u);
    state.batch_cancel.trigger();  // before any batch: nothing to set
    CancelFlag first = state.batch_cancel.arm();
    // Arming again replaces the flag that trigger reaches; `first` stays valid but can no longer
    // be set through the slot.
    CancelFlag second = state.batch_cancel.arm();
    state.batch_cancel.trigger();
    state.batch_cancel.trigger();
    EXPECT_FALSE(first.is_set()) << "only the flag armed last is reached";
    EXPECT_TRUE(second.is_set());
}

TEST(Commands, ArgumentsAreReadBeforeAnyBodyRuns) {
    Program program;
    AppState& state = program.register_state();
    EXPECT_EQ(program.call("run_edit", R"({"instruction":"x","maxSize":1024.5})"),
              R"({"ok":false,"error":"invalid args `maxSize` for command `run_edit`: invalid type: floating point `1024.5`, expected u32"})");
    // The counter still gives its first id, so the refusal came before the body could take one.
    EXPECT_EQ(state.take_job_id(), 1u) << "a rejected call takes no job id";
}

// Existence alone decides the answer: the steps put nothing, a file, a folder and a FIFO at the
// marker's path in turn. The steps build on each other, so their order matters.
TEST(Commands, OnboardingMarker) {
    TempDir dir;
    SavedEnv env({"XDG_CONFIG_HOME", "HOME"});
    Program program;
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::unsetenv("HOME");
    // A relative XDG_CONFIG_HOME is not used and HOME is unset, so no config folder can be found.
    // Reading then answers true, while writing reports the error.
    EXPECT_EQ(program.call("onboarded"), R"({"ok":true,"value":true})") << "no folder to keep it in";
    EXPECT_EQ(program.call("set_onboarded", R"({"on":true})"), R"({"ok":false,"error":"no config directory"})");

    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The folder name is the identifier that Program gives its core.
    auto marker = dir.path() / "com.cedarlume.edit" / "onboarded";
    EXPECT_EQ(program.call("onboarded"), R"({"ok":true,"value":false})");
    EXPECT_EQ(program.call("set_onboarded", R"({"on":false})"), R"({"ok":true,"value":null})") << "none to delete";
    EXPECT_EQ(program.call("set_onboarded", R"({"on":true})"), R"({"ok":true,"value":null})");
    std::ifstream written(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "1");
    EXPECT_EQ(program.call("onboarded"), R"({"ok":true,"value":true})");
    EXPECT_EQ(program.call("set_onboarded", R"({"on":false})"), R"({"ok":true,"value":null})");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Makes the last part of the path a folder too, so the marker's own name is now taken by a
    // directory.
    std::filesystem::create_directories(marker);
    EXPECT_EQ(program.call("onboarded"), R"({"ok":true,"value":true})") << "a folder in its place counts";
    EXPECT_EQ(program.call("set_onboarded", R"({"on":"yes"})"),
              R"({"ok":false,"error":"invalid args `on` for command `set_onboarded`: invalid type: string \"yes\", expected a boolean"})");
    // The raw string needs the delimiter x because the text itself contains a closing bracket
    // followed by a quote, which would end a plain one early.
    EXPECT_EQ(program.call("set_onboarded", R"({"on":true})"),
              R"x({"ok":false,"error":"Is a directory (os error 21)"})x");

    // A FIFO in its place counts too, and writing the marker refuses it at once rather than
    // holding the window's thread until someone reads it.
    std::filesystem::remove(marker);
    // Made at the marker's own path, so the empty folder had to be removed first.
    Fifo fifo(marker);
    EXPECT_EQ(program.call("onboarded"), R"({"ok":true,"value":true})");
    // Run under a time bound, so a write that blocks on the FIFO fails the check below and does
    // not hang the test.
    auto written_to_fifo = bounded_call([&program] { return program.call("set_onboarded", R"({"on":true})"); });
    ASSERT_TRUE(written_to_fifo) << "writing the marker waits on the FIFO";
    EXPECT_EQ(*written_to_fifo, R"({"ok":false,"error":"not a regular file"})");
}

// A file, an empty path and an absent path get the same answer. A link to a folder counts as a
// folder.
TEST(Commands, OpenFolderOpensOnlyFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::ofstream(dir / "file.png") << "x";
    std::filesystem::create_directory_symlink(dir / "out", dir / "link");
    Program program;
    for (std::string missing : {(dir / "file.png").string(), std::string(), (dir / "absent").string()}) {
        // write_json quotes and escapes the path, so any temporary directory name gives valid
        // JSON.
        EXPECT_EQ(program.call("open_folder", R"({"path":)" + write_json(Json(missing)) + "}"),
                  R"({"ok":false,"error":"That folder does not exist"})")
            << missing;
    }
    for (std::string folder : {(dir / "out").string(), (dir / "link").string()}) {
        EXPECT_EQ(program.call("open_folder", R"({"path":)" + write_json(Json(folder)) + "}"),
                  R"({"ok":true,"value":null})");
    }
    // Two entries in call order: the refused paths never reached the opener, and the link was
    // passed as given, not resolved to its target.
    EXPECT_EQ(program.opened, (std::vector<std::string>{(dir / "out").string(), (dir / "link").string()}));
}

}  // namespace
}  // namespace cedar
