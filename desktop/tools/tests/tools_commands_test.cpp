/*
 * Calls the tools commands directly with JSON text and looks at what they leave behind: the answer
 * or error text, the job on the tools channel and the usage events on the analytics channel. No
 * worker runs here, so a job stays queued until the test takes it off and inspects its fields. Job
 * ids come from a counter in the program's state, so a fresh Program starts again at 1, and the
 * table tests build one per case to keep ids and queues apart.
 */
#include "desktop/tools/tools_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/tests/registered_state.h"

namespace cedar {
namespace {

// The program's state with both ends of the tools channel and of the analytics channel
// in the test's hands.
struct Program {
    using CommandBody = Result<OrderedJson> (*)(const webview::CallArgs&, const webview::AppHandle&);

    // Malformed JSON in a test ends at value(), while a refusal by the command comes back as a
    // Result that the test can compare.
    Result<OrderedJson> call(CommandBody body, std::string_view args) { return body(parse_json(args).value(), app); }

    // The usage events sent so far, as "name" or "name=value".
    std::vector<std::string> tracked() {
        // Reading empties the channel, so a second call returns just the events sent since the
        // first.
        std::vector<std::string> names;
        while (auto message = registered.analytics->try_recv()) {
            // A message of another kind makes std::get throw, which fails the test instead of
            // being skipped.
            const Event& event = std::get<WorkerMessage::Track>(message->value).event;
            names.push_back(event.d ? event.e + "=" + std::to_string(static_cast<int>(*event.d)) : event.e);
        }
        return names;
    }

    // Does not wait: an empty answer means that no job is queued at this moment.
    std::optional<ToolsJob> next_job() { return registered.tools->try_recv(); }
    AppState& state() { return *app.try_state<AppState>(); }

    // Declared before `registered`, which is built from it; members are initialised in declaration
    // order.
    webview::AppHandle app{std::make_shared<webview::AppCore>(
        "com.cedarlume.edit", webview::PackageInfo{"Cedarlume Edit", "0.7.0"}, [] {}, nullptr)};
    RegisteredState registered{app};
};

// The fixed text for a success turns an unexpected answer into a readable mismatch instead of
// reading an error that is not there.
std::string error_of(const Result<OrderedJson>& result) { return result ? "(answered)" : result.error().message(); }

TEST(ToolsCommands, NoPathsIsRefusedOnlyAfterTheArgumentsRead) {
    Program program;
    // Both the empty path list and the quality are wrong; 256 is one above the largest u8, and
    // that error wins because the arguments are read first.
    EXPECT_EQ(error_of(program.call(run_tools, R"({"paths":[],"ops":[],"output":{"quality":256}})")),
              "invalid args `output` for command `run_tools`: invalid value: integer `256`, expected u8");
    EXPECT_EQ(error_of(program.call(run_tools, R"({"paths":[],"ops":[]})")),
              "command run_tools missing required key output");
    // Everything reads correctly this time, so the check for an empty path list is finally
    // reached.
    EXPECT_EQ(error_of(program.call(run_tools, R"({"paths":[],"ops":[{"kind":"trim"}],"output":{}})")),
              "Add at least one image");
    // A refusal must come before the side effects: no usage event, no queued job and, as the id 1
    // below shows, no step of the counter.
    EXPECT_EQ(program.tracked(), std::vector<std::string>{});
    EXPECT_FALSE(program.next_job());
    EXPECT_EQ(*program.call(preview_tools, R"({"path":"","ops":[]})"), OrderedJson(1)) << "no id was taken";
}

TEST(ToolsCommands, OutputReadsAsTheTableSays) {
    // The accepted rows hold both ends of the u8 range, 0 and 255, and a key the reader does not
    // know, "destMode", which is passed over. Null is accepted for `dest` and `maxColors`, but
    // refused for `format`, `suffix`, `lossless` and `vector`, which must be left out to get their
    // defaults.
    struct Case {
        std::string_view output;
        std::string_view error;  // empty: accepted
    } cases[] = {
        {R"({})", ""},
        {R"({"quality":0,"dest":null,"destMode":"x"})", ""},
        {R"({"quality":255,"format":"svg","vector":{"maxColors":null}})", ""},
        {R"({"quality":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"quality":90.5})", "invalid type: floating point `90.5`, expected u8"},
        {R"({"format":"jpg"})", "unknown variant `jpg`, expected one of `png`, `jpeg`, `webp`, `svg`"},
        {R"({"format":null})", "invalid type: null, expected string or map"},
        {R"({"suffix":null})", "invalid type: null, expected a string"},
        {R"({"lossless":null})", "invalid type: null, expected a boolean"},
        {R"({"vector":null})", "invalid type: null, expected struct VectorOpts"},
        {R"({"suffix":5})", "invalid type: integer `5`, expected a string"},
        {R"("png")", "invalid type: string \"png\", expected struct OutputSpec"},
    };
    for (const Case& c : cases) {
        Program program;
        // The case's text is spliced in as raw JSON, so a row can also put a bare string where the
        // object belongs.
        auto answer = program.call(run_tools, R"({"paths":["a.png"],"ops":[],"output":)" + std::string(c.output) + "}");
        if (c.error.empty()) {
            EXPECT_TRUE(answer) << c.output << ": " << error_of(answer);
        } else {
            EXPECT_EQ(error_of(answer), "invalid args `output` for command `run_tools`: " + std::string(c.error))
                << c.output;
        }
    }
}

TEST(ToolsCommands, UsageEventsNameEachKindOnceInFirstOccurrenceOrder) {
    // "resize" stands first and third in the list but is reported once, at its first place. The
    // number on "tools_run" counts paths, the jpeg format is reported as "jpg", and an empty
    // output object counts as png.
    struct Case {
        std::string_view args;
        std::vector<std::string> events;
    } cases[] = {
        {R"({"paths":["a","b"],"ops":[{"kind":"resize"},{"kind":"trim"},{"kind":"resize"},{"kind":"upscale"}],
             "output":{"format":"jpeg"}})",
         {"tools_run=2", "tools_op_resize", "tools_op_trim", "tools_op_upscale", "tools_out_jpg"}},
        {R"({"paths":["a"],"ops":[],"output":{}})", {"tools_run=1", "tools_out_png"}},
        {R"({"paths":["a"],"ops":[{"kind":"rotate"}],"output":{"format":"webp"}})",
         {"tools_run=1", "tools_op_rotate", "tools_out_webp"}},
    };
    for (const Case& c : cases) {
        Program program;
        ASSERT_TRUE(program.call(run_tools, c.args)) << c.args;
        EXPECT_EQ(program.tracked(), c.events) << c.args;
    }
}

TEST(ToolsCommands, JobsCarryWhatThePageSentAndIdsFromOneCounter) {
    Program program;
    // Taking an id by hand moves the shared counter, so the run below gets 2 and the preview 3.
    EXPECT_EQ(program.state().take_job_id(), 1u) << "an edit command took one";
    // "b.png" is listed twice on purpose: the job must keep duplicates and the page's order, since
    // each entry is a file of its own to the run.
    auto run = program.call(run_tools, R"({"paths":["b.png","a.png","b.png"],"ops":[{"kind":"trim","tolerance":3},
        {"kind":"straighten"}],"output":{"format":"webp","quality":70,"lossless":true,"suffix":"","dest":"/out"}})");
    auto preview = program.call(preview_tools, R"({"path":"","ops":[]})");
    EXPECT_EQ(*run, OrderedJson(2));
    EXPECT_EQ(*preview, OrderedJson(3));

    auto first = program.next_job();
    ASSERT_TRUE(first);
    const auto& sent = std::get<ToolsJob::Run>(first->value);
    EXPECT_EQ(sent.id, 2u);
    EXPECT_EQ(sent.paths, (std::vector<std::string>{"b.png", "a.png", "b.png"}));
    ASSERT_EQ(sent.ops.size(), 2u);
    EXPECT_EQ(std::get<Trim>(sent.ops[0]).tolerance, 3);
    EXPECT_TRUE(std::holds_alternative<Straighten>(sent.ops[1]));
    EXPECT_EQ(sent.output.format, OutputFormat::webp);
    EXPECT_EQ(sent.output.quality, 70);
    EXPECT_TRUE(sent.output.lossless);
    // An empty suffix that was sent must survive as empty and not turn into the default one.
    EXPECT_EQ(sent.output.suffix, "");
    EXPECT_EQ(sent.output.dest, std::filesystem::path("/out"));
    EXPECT_FALSE(sent.cancel.is_set());

    auto second = program.next_job();
    ASSERT_TRUE(second);
    const auto& asked = std::get<ToolsJob::Preview>(second->value);
    EXPECT_EQ(asked.id, 3u);
    // A preview takes an empty path without complaint, unlike a run with no paths; the failure is
    // left to the job.
    EXPECT_EQ(asked.path, "");
    EXPECT_TRUE(asked.ops.empty());
    // The count is 3 because the repeated path is counted again.
    EXPECT_EQ(program.tracked(), (std::vector<std::string>{"tools_run=3", "tools_op_trim", "tools_op_straighten",
                                                           "tools_out_webp"}))
        << "a preview records nothing";
}

TEST(ToolsCommands, CancelReachesOnlyTheRunStartedLast) {
    Program program;
    EXPECT_EQ(*program.call(cancel_tools, "{}"), OrderedJson(nullptr)) << "no run yet: nothing to set";
    ASSERT_TRUE(program.call(run_tools, R"({"paths":["a"],"ops":[],"output":{}})"));
    ASSERT_TRUE(program.call(run_tools, R"({"paths":["b"],"ops":[],"output":{}})"));
    // Both jobs leave the channel before the cancel, so the flag seen set below proves that a
    // job's copy shares its state with the one the program keeps.
    auto first = std::get<ToolsJob::Run>(program.next_job()->value);
    auto second = std::get<ToolsJob::Run>(program.next_job()->value);
    EXPECT_EQ(*program.call(cancel_tools, "{}"), OrderedJson(nullptr));
    // Cancelling again must not reach back to the earlier run.
    EXPECT_EQ(*program.call(cancel_tools, "{}"), OrderedJson(nullptr));
    EXPECT_FALSE(first.cancel.is_set());
    EXPECT_TRUE(second.cancel.is_set());

    // The cancelled run's flag stays set, so a new run needs a flag of its own or it would end
    // before its first file.
    ASSERT_TRUE(program.call(run_tools, R"({"paths":["c"],"ops":[],"output":{}})"));
    EXPECT_FALSE(std::get<ToolsJob::Run>(program.next_job()->value).cancel.is_set()) << "a new run starts unset";
}

TEST(ToolsCommands, AnEndedWorkerStillGetsAnIdAndNoStateIsRefused) {
    Program program;
    // Dropping the receiving end is what an ended worker looks like to the commands. The page
    // still gets its ids and the usage events are still sent, though no job will be done.
    program.registered.tools.reset();
    EXPECT_EQ(*program.call(run_tools, R"({"paths":["a"],"ops":[],"output":{}})"), OrderedJson(1));
    EXPECT_EQ(*program.call(preview_tools, R"({"path":"a","ops":[]})"), OrderedJson(2));
    EXPECT_EQ(program.tracked(), (std::vector<std::string>{"tools_run=1", "tools_out_png"}));

    // This handle has no state registered. The missing key is reported all the same, because
    // arguments are read before the state is looked up; cancel_tools needs no arguments and so
    // gets as far as the state.
    webview::AppHandle bare(std::make_shared<webview::AppCore>("com.cedarlume.edit", webview::PackageInfo{}, [] {},
                                                               nullptr));
    EXPECT_EQ(error_of(preview_tools(parse_json(R"({"path":"a"})").value(), bare)),
              "command preview_tools missing required key ops");
    EXPECT_EQ(error_of(cancel_tools(Json::object(), bare)),
              "command cancel_tools needs the application state, which is not ready");
}

}  // namespace
}  // namespace cedar
