// The edit commands as the page calls them: ids, jobs, usage events and the cancel slot.

#include "desktop/edit/edit_commands.h"

#include "desktop/edit/tests/edit_test_support.h"

namespace cedar {
namespace {

using namespace cedar::testing;

// No worker runs behind these tests: a job a command sends stays in the channel until queued()
// takes it out, so the tests see exactly what would have reached the worker.
class EditCommands : public ::testing::Test {
protected:
    // Empties the channel without waiting, so a second call returns only what was sent after the
    // first.
    std::vector<EditJob> queued() {
        std::vector<EditJob> jobs;
        while (auto job = registered.jobs->try_recv()) jobs.push_back(std::move(*job));
        return jobs;
    }

    RecordedApp recorded;
    RegisteredState registered{recorded.app};
    const webview::AppHandle& app = recorded.app;
};

TEST_F(EditCommands, EveryCommandNeedsTheState) {
    RecordedApp bare;
    EXPECT_EQ(answer_text(open_image(Json{{"path", "a.png"}}, bare.app)),
              "rejected: command open_image needs the application state, which is not ready");
    EXPECT_EQ(answer_text(cancel_batch(Json::object(), bare.app)),
              "rejected: command cancel_batch needs the application state, which is not ready");
}

// The open takes id 1 and the direct take_job_id() call takes 2, so the two edits and the save
// answer 3, 4 and 5. The first queued() has already removed the open, which leaves three jobs for
// the second.
TEST_F(EditCommands, JobsGoOutBeforeTheAnswerWithIdsFromTheSharedCounter) {
    EXPECT_EQ(answer_text(open_image(Json{{"path", "a.png"}}, app)), "1");
    ASSERT_EQ(queued().size(), 1u) << "queued by the time the id is answered";
    registered.state->take_job_id();  // a tools job takes one from the same counter
    EXPECT_EQ(answer_text(run_edit(Json{{"instruction", "x"}, {"maxSize", 1536}}, app)), "3");
    EXPECT_EQ(answer_text(run_edit(Json{{"instruction", ""}, {"maxSize", nullptr}}, app)), "4");
    EXPECT_EQ(answer_text(save_image(Json{{"dest", "out.webp"}}, app)), "5");
    auto jobs = queued();
    ASSERT_EQ(jobs.size(), 3u);
    auto& edit = std::get<EditJob::Edit>(jobs[0].value);
    EXPECT_EQ(edit.max_size, 1536u);
    EXPECT_EQ(edit.id, 3u);
    EXPECT_EQ(std::get<EditJob::Edit>(jobs[1].value).max_size, std::nullopt);
    EXPECT_EQ(std::get<EditJob::Save>(jobs[2].value).dest, "out.webp");
    // Queuing an open or an edit sends no usage event; the save does so at once.
    EXPECT_EQ(registered.analytics_messages(), std::vector<std::string>{"export_image"});
}

TEST_F(EditCommands, ArgumentErrorsRejectBeforeAnythingHappens) {
    EXPECT_EQ(answer_text(run_batch(Json{{"paths", Json::array({"a.png"})}, {"instruction", "x"}}, app)),
              "rejected: command run_batch missing required key outDir");
    // The first 45 characters end just before the command's name; the rest of the message is left
    // open.
    EXPECT_EQ(answer_text(run_edit(Json{{"instruction", "x"}, {"maxSize", -1}}, app)).substr(0, 45),
              "rejected: invalid args `maxSize` for command ");
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(registered.analytics_messages().empty());
    EXPECT_EQ(registered.state->take_job_id(), 1u) << "no id was taken";
}

// The first batch is cancelled while its job still waits in the channel. The job shares the flag
// with the command side, so the cancel shows in it even after the second batch has put a new flag
// in the slot.
TEST_F(EditCommands, EachBatchGetsAFreshCancelFlag) {
    EXPECT_EQ(answer_text(cancel_batch(Json::object(), app)), "null") << "before any batch: nothing to cancel";
    Json batch{{"paths", Json::array()}, {"instruction", "x"}, {"outDir", "/out"}};
    EXPECT_EQ(answer_text(run_batch(batch, app)), "1");
    answer_text(cancel_batch(Json::object(), app));
    EXPECT_EQ(answer_text(run_batch(batch, app)), "2");
    auto jobs = queued();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(std::get<EditJob::Batch>(jobs[0].value).cancel.is_set());
    EXPECT_FALSE(std::get<EditJob::Batch>(jobs[1].value).cancel.is_set()) << "an earlier cancel never reaches it";
    // An empty path list is accepted, and the number sent is its length.
    EXPECT_EQ(registered.analytics_messages(), (std::vector<std::string>{"batch_run 0.0", "batch_run 0.0"}));
}

// Sending to a closed channel must not turn into a rejection: the ids go on counting 1, 2, 3.
TEST_F(EditCommands, AfterTheWorkerHasEndedCommandsStillAnswer) {
    registered.jobs.reset();  // the receiver is gone, as after a failed model load
    EXPECT_EQ(answer_text(open_image(Json{{"path", "a.png"}}, app)), "1");
    EXPECT_EQ(answer_text(run_edit(Json{{"instruction", "x"}}, app)), "2");
    EXPECT_EQ(answer_text(save_image(Json{{"dest", "a.png"}}, app)), "3");
}

}  // namespace
}  // namespace cedar
