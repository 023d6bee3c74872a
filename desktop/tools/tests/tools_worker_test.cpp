/*
 * Runs the real tools worker on a thread of its own and checks it from outside, through the events
 * it emits and the files it leaves. A test prepares a Home, builds a Page that records events,
 * starts a Worker on that page, sends jobs and waits for the event that ends each one. The order
 * of these objects matters: the worker must be destroyed, and so joined, before the page it emits
 * to, and the page before the Home that holds the folders and the environment. Job ids are counted
 * by the Worker from 1, which makes preview file names and event payloads predictable.
 */
#include "desktop/tools/tools_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "desktop/tools/tools_events.h"
#include "engine/image/image.h"
#include "engine/image/tests/image_fixtures.h"
#include "engine/tools/request_reader.h"
#include "platform/files.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/fifo.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using cedar::testing::SavedEnv;
using cedar::testing::TempDir;

// The build supplies the folder; tests that really upscale point EDIT_TOOLS_MODEL_DIR at it or at
// a copy.
const std::filesystem::path kStandardModels = std::filesystem::path(UPSCALE_TEST_MODEL_DIR) / "standard";

// Holds its own copies of the name and the payload, because the delivery text they are parsed from
// is gone once take() returns.
struct Recorded {
    std::string event;
    Json payload;
};

// Stands in for the page: each event is taken the moment it is emitted, on the worker's
// thread, so the record keeps the worker's order and a test can react before it goes on.
class Page {
public:
    // The core is ready here although its member is declared last: members are initialised before
    // the constructor's body runs.
    Page() {
        for (const char* name : {kToolsPreviewEvent, kToolsProgressEvent, kToolsDoneEvent}) {
            core_->events.listen(name, {}, 1);
        }
    }

    webview::AppHandle app() const { return webview::AppHandle(core_); }

    // Runs on the worker's thread for every event; set it before the worker starts.
    std::function<void(const Recorded&)> on_event;

    // The payload of the first `name` event about job `id`, once it has come; null and a
    // failure after a minute, so a worker that hangs fails the test instead of holding it.
    Json wait_for(std::string_view name, JobId id) {
        std::unique_lock lock(mutex_);
        // Points into events_, which may move its elements when it grows. It is valid just while
        // the lock is held, so the payload is copied out before the lock goes.
        const Recorded* found = nullptr;
        // The condition is tested before the first wait, so an event that came before this call is
        // found at once, and it is tested again on each wake-up, so events of other jobs do not
        // end the wait.
        if (!arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return (found = find(name, id)) != nullptr; })) {
            ADD_FAILURE() << "no " << name << " event for job " << id;
            return nullptr;
        }
        return found->payload;
    }

    // Every event about job `id`, as "event payload" lines in arrival order.
    std::vector<std::string> lines(JobId id) {
        // The list is as long as the job has got so far; to compare a whole run, wait for its done
        // event first, which is the last one emitted.
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Recorded& r : events_) {
            if (r.payload["id"] == id) out.push_back(r.event + " " + write_json(r.payload));
        }
        return out;
    }

private:
    // The caller must hold mutex_, and must keep holding it for as long as it uses the returned
    // pointer.
    const Recorded* find(std::string_view name, JobId id) const {
        for (const Recorded& r : events_) {
            if (r.event == name && r.payload["id"] == id) return &r;
        }
        return nullptr;
    }

    // Called by the core on the thread that emitted. A delivery is a JSON array that may hold
    // several events, and an empty one means there is nothing to record.
    void take() {
        auto batch = core_->events.take_delivery("main");
        if (!batch) return;
        const Json items = parse_json(*batch).value();
        for (const Json& item : items) {
            Recorded recorded{item["event"], item["payload"]};
            // Runs before the event is stored and without the lock. A callback may therefore call
            // lines() without locking itself out, and a test that sees an event knows that its
            // callback has finished.
            if (on_event) on_event(recorded);
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(recorded));
        }
        arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Recorded> events_;
    // The callback captures `this`, so a Page must stay where it is and outlive the worker. Being
    // declared last, the core is built after the mutex, the condition and the list that take()
    // uses.
    std::shared_ptr<webview::AppCore> core_ = std::make_shared<webview::AppCore>(
        "com.cedarlume.edit", webview::PackageInfo{"Cedarlume Edit", "0.7.0"}, [this] { take(); }, nullptr);
};

// Lists and outputs pass through the request readers, so left-out fields get the readers'
// defaults, such as the "-edited" suffix seen in the output names; text that does not parse ends
// the test at value().
std::vector<Op> ops(std::string_view json) { return parse_ops(parse_json(json).value()).value(); }
OutputSpec output(std::string_view json) { return parse_output_spec(parse_json(json).value()).value(); }

// The real worker on its own thread; it ends when the test is done with it.
class Worker {
public:
    // The gpu is off unless a test passes other settings, and the upscaling tests accordingly
    // expect the device "cpu".
    explicit Worker(Page& page, Settings settings = Settings{.gpu = "off"}) {
        auto [sender, receiver] = make_channel<ToolsJob>();
        jobs_.emplace(std::move(sender));
        // The lambda owns what the worker needs and is mutable because it moves these captures on
        // into the call; a const capture could not give up the receiver.
        thread_ = std::thread([app = page.app(), settings, receiver = std::move(receiver)]() mutable {
            run_tools_worker(std::move(app), std::move(settings), std::move(receiver));
        });
    }
    ~Worker() {
        // Dropping the sender closes the channel, which is how the worker learns that no more jobs
        // come. Joining first would wait forever on a worker that is itself waiting for a job.
        jobs_.reset();
        thread_.join();
    }

    JobId preview(std::string path, std::string_view op_list) {
        // The job carries the id before it is raised, and the same number is returned, so the
        // first preview of a worker is written as "tools-1.png".
        jobs_->send(ToolsJob{ToolsJob::Preview{std::move(path), ops(op_list), next_id_}});
        return next_id_++;
    }
    // A test that wants to cancel passes its own flag and keeps a copy, which shares its state
    // with the job's; otherwise the run gets a fresh flag that stays unset.
    JobId run(std::vector<std::string> paths, std::string_view op_list, std::string_view spec = "{}",
              CancelFlag cancel = {}) {
        jobs_->send(ToolsJob{ToolsJob::Run{std::move(paths), ops(op_list), output(spec), std::move(cancel), next_id_}});
        return next_id_++;
    }

private:
    std::optional<Sender<ToolsJob>> jobs_;
    std::thread thread_;
    JobId next_id_ = 1;
};

// A fresh local data folder with no tools models in it, and no folder named instead.
struct Home {
    // Both members exist before this body runs, so `env` has recorded the variables before they
    // are changed here. A test that needs models sets EDIT_TOOLS_MODEL_DIR after building the
    // Home.
    Home() {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::unsetenv("EDIT_TOOLS_MODEL_DIR");
        ::unsetenv("EDIT_CPU");
    }
    // The last part equals the identifier that Page gives its core, so this is the folder where
    // the worker puts its "view" folder.
    std::filesystem::path local() const { return dir / "com.cedarlume.edit"; }

    SavedEnv env{"XDG_DATA_HOME", "EDIT_TOOLS_MODEL_DIR", "EDIT_CPU"};
    // Declared after `env`, so the folder is removed first and the environment is dealt with last.
    TempDir dir;
};

std::string put_png(const std::filesystem::path& path, const RgbaImage& image) {
    std::filesystem::create_directories(path.parent_path());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(write_file(path, encode_png(image).value()));
    return path.string();
}

std::string replaced(std::string text, std::string_view from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contains `from` is
    // not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The temporary folder's name is known only at run time, so expected lines are written with
// "{dir}" and filled in here.
std::vector<std::string> replaced(std::vector<std::string> lines, const std::filesystem::path& dir) {
    for (auto& line : lines) line = replaced(line, "{dir}", dir.string());
    return lines;
}

TEST(ToolsEvents, ANonFiniteFractionTravelsAsNull) {
    const std::string path = "a.png";
    const RunItem item{7, 0, 1, path};
    // JSON has no way to write NaN or infinity, so both must become null for the page to be able
    // to parse the event.
    EXPECT_EQ(write_json(item_working(item, std::nanf(""), "Resizing")),
              R"({"fraction":null,"id":7,"index":0,"label":"Resizing","path":"a.png","state":"working","total":1})");
    EXPECT_EQ(write_json(item_working(item, INFINITY, "x")["fraction"]), "null");
    // The fraction is a float widened to double: one third comes out as 0.3333333432674408, not as
    // a double's own 0.3333333333333333.
    EXPECT_EQ(write_json(item_working(item, 1.0f / 3.0f, "x")["fraction"]), "0.3333333432674408");
}

TEST(ToolsWorker, RunOfThreeFilesWithOneUnreadable) {
    Home home;
    const auto dir = home.dir / "pics";
    put_png(dir / "sub" / "a.png", testing::pattern_rgba(8, 4));
    put_png(dir / "b.png", testing::pattern_rgba(6, 2));
    std::filesystem::create_directories(dir);
    (void)write_file(dir / "notes.png", std::string_view("not a picture"));
    Page page;
    Worker worker(page);
    // The unreadable file goes first, to show that a failure neither stops the run nor sets its
    // folder: "outDir" is the folder of the first file written, "sub", and stays so when b.png is
    // written elsewhere.
    const JobId id = worker.run({(dir / "notes.png").string(), (dir / "sub" / "a.png").string(), (dir / "b.png").string()},
                                R"([{"kind":"resize","mode":"percent","percent":50},
                                    {"kind":"rotate","degrees":90}])",
                                R"({"format":"jpeg"})");
    // The done event closes the run, so the lines compared below are complete.
    page.wait_for(kToolsDoneEvent, id);
    const std::string p = R"(edit:tools-progress {)";
    // With two operations a report comes before each one, at 0/2 = 0.0 and 1/2 = 0.5. The
    // unreadable file fails while loading and so has no "working" line.
    EXPECT_EQ(page.lines(id), replaced(std::vector<std::string>{
        p + R"("error":"decode image: PNG decoding error: Not a PNG file","id":1,"index":0,"path":"{dir}/notes.png","state":"error","total":3})",
        p + R"("fraction":0.0,"id":1,"index":1,"label":"Resizing","path":"{dir}/sub/a.png","state":"working","total":3})",
        p + R"("fraction":0.5,"id":1,"index":1,"label":"Rotating","path":"{dir}/sub/a.png","state":"working","total":3})",
        p + R"("dest":"{dir}/sub/a-edited.jpg","id":1,"index":1,"path":"{dir}/sub/a.png","state":"done","total":3})",
        p + R"("fraction":0.0,"id":1,"index":2,"label":"Resizing","path":"{dir}/b.png","state":"working","total":3})",
        p + R"("fraction":0.5,"id":1,"index":2,"label":"Rotating","path":"{dir}/b.png","state":"working","total":3})",
        p + R"("dest":"{dir}/b-edited.jpg","id":1,"index":2,"path":"{dir}/b.png","state":"done","total":3})",
        R"(edit:tools-done {"cancelled":false,"device":null,"done":2,"failed":1,"id":1,"outDir":"{dir}/sub","total":3})",
    }, dir));
    auto written = load_image(dir / "sub" / "a-edited.jpg", false);
    ASSERT_TRUE(written);
    // The 8 x 4 picture is halved to 4 x 2, and the quarter turn makes it 2 x 4; the other order
    // of steps would give the same size, but not the same labels.
    EXPECT_EQ(std::pair(written->width, written->height), std::pair(2u, 4u));
}

// A FIFO named like a picture fails only its file and the worker takes the next job; one
// where a preview goes is replaced by the preview, never opened.
TEST(ToolsWorker, FifosFailTheirFileAndTheWorkerGoesOn) {
    Home home;
    const auto dir = home.dir / "pics";
    put_png(dir / "b.png", testing::pattern_rgba(6, 2));
    // Opening a FIFO to read normally blocks until a writer comes, so the worker has to find out
    // what kind of file it is without getting stuck.
    testing::Fifo source(dir / "pipe.png");
    std::filesystem::create_directories(home.local() / "view");
    // Planted for job 3: the run below takes id 1 and the preview of the pipe id 2, so the preview
    // of b.png is the one that lands on this name.
    testing::Fifo preview_file(home.local() / "view" / "tools-3.png");
    Page page;
    Worker worker(page);
    const JobId id = worker.run({source.path.string(), (dir / "b.png").string()}, "[]", R"({"format":"png"})");
    EXPECT_EQ(page.wait_for(kToolsDoneEvent, id)["done"], 1);
    const std::vector<std::string> lines = page.lines(id);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(R"("error":"open )" + source.path.string() + R"(: not a regular file")"), std::string::npos)
        << lines.front();
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview(source.path.string(), "[]")),
              (Json{{"error", "open " + source.path.string() + ": not a regular file"}, {"id", 2}, {"ok", false}}));
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview((dir / "b.png").string(), "[]")),
              (Json{{"height", 2}, {"id", 3}, {"ok", true}, {"previewPath", preview_file.path.string()}, {"width", 6}}));
    // The preview replaced the directory entry; writing through the FIFO would have left it in
    // place.
    EXPECT_FALSE(preview_file.still_a_fifo());
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview((dir / "b.png").string(), "[]"))["ok"], true);
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort before lists are compared.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// The page shows two tools pictures: the first file as stored, always asked for first and
// under the same list, and the preview under the chosen one. A newer picture of either
// removes the one it replaces, and nothing else.
TEST(ToolsWorker, OnlyThePicturesThePageShowsStay) {
    Home home;
    const std::string source = put_png(home.dir / "a.png", testing::pattern_rgba(5, 3));
    const auto view = home.local() / "view";
    // An earlier run's previews and an unfinished write go with this run's first preview;
    // the user's own file stays.
    std::filesystem::create_directories(view);
    // The planted "tools-2.png" has the name of a later preview in this test. It must be gone
    // after the first step, and the file seen in the second step is then the new one.
    for (const char* name : {"1.png", "1099511627778.png", "tools-2.png", "9.png.0a1b2c3d.part", "notes.txt"}) {
        ASSERT_TRUE(write_file(view / name, std::string_view("earlier")));
    }
    // What marks this as the first file's list is that it is asked for first: the worker keeps the
    // first list it has shown and compares later ones with it.
    const std::string as_stored = R"([{"kind":"straighten"},{"kind":"resize","mode":"longEdge","longEdge":1600}])";
    const std::string turned = R"([{"kind":"rotate","degrees":90}])";
    const std::string grey = R"([{"kind":"adjust","grayscale":true}])";
    Page page;
    Worker worker(page);
    // list asked for → the tools pictures left
    const std::vector<std::pair<std::string, std::vector<std::string>>> steps{
        {as_stored, {"notes.txt", "tools-1.png"}},
        {turned, {"notes.txt", "tools-1.png", "tools-2.png"}},
        {grey, {"notes.txt", "tools-1.png", "tools-3.png"}},
        {as_stored, {"notes.txt", "tools-3.png", "tools-4.png"}},
        {grey, {"notes.txt", "tools-4.png", "tools-5.png"}},
    };
    // Traced through: step 1 fills the first place and step 2 the other. Step 3 replaces tools-2
    // by tools-3. Step 4 repeats the first list, so tools-4 replaces tools-1 while tools-3 stays,
    // and step 5 replaces tools-3 by tools-5.
    for (const auto& [list, left] : steps) {
        EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview(source, list))["ok"], true);
        // The folder can be listed right after the event, because the job removes the replaced
        // picture before it emits.
        EXPECT_EQ(file_names(view), left) << list;
    }
}

// Preview names are predictable: a link or a second name planted at the next one is
// replaced, and the file it leads to keeps its bytes.
TEST(ToolsWorker, PreviewsReplaceWhatIsPlantedAtTheirNames) {
    Home home;
    const std::string source = put_png(home.dir / "a.png", testing::pattern_rgba(5, 3));
    const auto view = home.local() / "view";
    Page page;
    Worker worker(page);
    // The first preview creates the folder and clears out an earlier run's previews, so the names
    // below have to be planted after it.
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview(source, "[]"))["ok"], true);
    ASSERT_TRUE(write_file(home.dir / "linked.txt", std::string_view("keep me")));
    ASSERT_TRUE(write_file(home.dir / "hard.txt", std::string_view("keep me too")));
    std::filesystem::create_symlink(home.dir / "linked.txt", view / "tools-2.png");
    std::filesystem::create_hard_link(home.dir / "hard.txt", view / "tools-3.png");
    // Ids 2 and 3 are the names just planted: the symbolic link first, then the hard link.
    for (JobId id : {2, 3}) {
        EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview(source, "[]"))["previewPath"],
                  (view / ("tools-" + std::to_string(id) + ".png")).string());
    }
    EXPECT_EQ(read_text_file(home.dir / "linked.txt").value(), "keep me");
    EXPECT_EQ(read_text_file(home.dir / "hard.txt").value(), "keep me too");
    EXPECT_FALSE(std::filesystem::is_symlink(view / "tools-2.png"));
    // A count of 1 means that the preview is a new file. Rewriting the old one in place would keep
    // the count at 2 and change hard.txt too.
    EXPECT_EQ(std::filesystem::hard_link_count(view / "tools-3.png"), 1u);
    EXPECT_EQ(load_image(view / "tools-3.png", false).value().width, 5u);
}

TEST(ToolsWorker, SameStemsToOneDestAndEmptyRuns) {
    Home home;
    const auto out = home.dir / "out";
    Page page;
    Worker worker(page);
    // Both sources have the stem "photo" and go to one folder, so the second output needs "-2".
    // The second source holds PNG bytes under a .webp name and is still read.
    const JobId same = worker.run({put_png(home.dir / "x" / "photo.png", testing::pattern_rgba()),
                                   put_png(home.dir / "y" / "photo.webp", testing::pattern_rgba())},
                                  "[]", R"({"dest":")" + out.string() + R"("})");
    // An empty run reports the folder it was given, although nothing was created there; without a
    // dest and without a written file "outDir" stays null.
    const JobId empty_to_dest = worker.run({}, "[]", R"({"dest":"/nowhere"})");
    const JobId empty = worker.run({}, "[]");
    EXPECT_EQ(page.wait_for(kToolsDoneEvent, same)["outDir"], out.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "photo-edited.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "photo-edited-2.png"));
    EXPECT_EQ(write_json(page.wait_for(kToolsDoneEvent, empty_to_dest)),
              R"({"cancelled":false,"device":null,"done":0,"failed":0,"id":2,"outDir":"/nowhere","total":0})");
    page.wait_for(kToolsDoneEvent, empty);
    EXPECT_EQ(page.lines(empty),
              std::vector<std::string>{R"(edit:tools-done {"cancelled":false,"device":null,"done":0,"failed":0,"id":3,"outDir":null,"total":0})"});
}

TEST(ToolsWorker, AFlagSetBeforeTheRunTouchesNoFile) {
    Home home;
    const std::string source = put_png(home.dir / "a.png", testing::pattern_rgba());
    Page page;
    Worker worker(page);
    CancelFlag cancel;
    // Set before the job is sent, so the loop ends before its first file. Files that were not
    // reached count in "total", but not as failed.
    cancel.set();
    const JobId id = worker.run({source, source}, R"([{"kind":"trim"}])", "{}", cancel);
    page.wait_for(kToolsDoneEvent, id);
    EXPECT_EQ(page.lines(id), std::vector<std::string>{
        R"(edit:tools-done {"cancelled":true,"device":null,"done":0,"failed":0,"id":1,"outDir":null,"total":2})"});
    EXPECT_FALSE(std::filesystem::exists(home.dir / "a-edited.png"));
}

TEST(ToolsWorker, UpscaleWithoutModelsFailsEveryFile) {
    Home home;
    const std::string source = put_png(home.dir / "a.png", testing::pattern_rgba());
    Page page;
    Worker worker(page);
    const std::string_view upscale = R"([{"kind":"upscale"}])";
    const JobId preview = worker.preview(source, upscale);
    const JobId run = worker.run({source, source}, upscale);
    // The page shows this text as it stands, so the preview and both files of the run must carry
    // the same words.
    const std::string missing = "The upscaler models are not installed. Download them in the Tools tab first";
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, preview), (Json{{"error", missing}, {"id", 1}, {"ok", false}}));
    const Json done = page.wait_for(kToolsDoneEvent, run);
    // The missing models fail each file separately and do not end the run, so the second file is
    // tried as well.
    EXPECT_EQ(done["failed"], 2);
    EXPECT_EQ(done["done"], 0);
    EXPECT_EQ(done["device"], nullptr);
    const auto lines = page.lines(run);
    // The message is expected in the two per-file error lines; the done event gives just the
    // count.
    EXPECT_EQ(std::ranges::count_if(lines, [&](const std::string& l) { return l.find(missing) != l.npos; }), 2);
}

// The upscaler opened by a preview stays for later jobs while the folder stays the same
// (however it is spelled), and goes with the folder.
TEST(ToolsWorker, AFolderChangeGivesFreshCaches) {
    Home home;
    ::setenv("EDIT_TOOLS_MODEL_DIR", kStandardModels.c_str(), 1);
    Page page;
    Worker worker(page);
    const Json upscaled = page.wait_for(kToolsPreviewEvent, worker.preview(put_png(home.dir / "a.png",
                                                                                   testing::pattern_rgba(8, 8)),
                                                                           R"([{"kind":"upscale"}])"));
    // No scale is given, and the 8 x 8 picture comes out 16 wide, so the default doubles the size.
    EXPECT_EQ(upscaled["width"], 16);
    // A run without files works as a probe: it does no work, but its done event names the device
    // of the upscaler that is still held, or null when there is none.
    EXPECT_EQ(page.wait_for(kToolsDoneEvent, worker.run({}, "[]"))["device"], "cpu");
    ::setenv("EDIT_TOOLS_MODEL_DIR", (kStandardModels.string() + "//").c_str(), 1);
    // The extra slashes spell the same folder, so the upscaler must survive; comparing the raw
    // texts would throw it away.
    EXPECT_EQ(page.wait_for(kToolsDoneEvent, worker.run({}, "[]"))["device"], "cpu");
    std::filesystem::copy(kStandardModels, home.dir / "models");
    ::setenv("EDIT_TOOLS_MODEL_DIR", (home.dir / "models").c_str(), 1);
    // The copy has the same contents under another path. The folder decides, so the held upscaler
    // is dropped, and since this run opens none, the device is null.
    EXPECT_EQ(page.wait_for(kToolsDoneEvent, worker.run({}, "[]"))["device"], nullptr);
}

TEST(ToolsWorker, CancellingMidUpscaleStopsAtTheNextTile) {
    Home home;
    ::setenv("EDIT_TOOLS_MODEL_DIR", kStandardModels.c_str(), 1);
    // Large enough to be cut into 3 x 3 tiles, so there is work left to stop after the first one.
    const std::string first = put_png(home.dir / "a.png", testing::pattern_rgba(600, 500));
    const std::string second = put_png(home.dir / "b.png", testing::pattern_rgba());
    CancelFlag cancel;
    // Touched just by the callback, which runs on the worker's thread, so it needs no lock.
    int upscaling = 0;
    Page page;
    // The step's own report, then one before each of the 3 x 3 tiles: cancel before tile 2.
    page.on_event = [&](const Recorded& r) {
        // The done event has no label, hence the default. The third "Upscaling" report comes
        // before tile 2; the flag is set while that event is being emitted, so the progress
        // callback already answers "stop" to this same report.
        if (r.payload.value("label", "") == "Upscaling" && ++upscaling == 3) cancel.set();
    };
    // Started after on_event is set, since the worker's thread reads that member without a lock.
    Worker worker(page);
    const JobId id = worker.run({first, second}, R"([{"kind":"upscale","scale":2}])", "{}", cancel);
    page.wait_for(kToolsDoneEvent, id);
    const std::string p = R"(edit:tools-progress {"fraction":)";
    const std::string rest = R"(,"id":1,"index":0,"label":"Upscaling","path":"{dir}/a.png","state":"working","total":2})";
    // The fractions are 0.0 for the step, 0/9 before the first tile and 1/9 as a float before the
    // second. The upscaler was opened, so the device is named although nothing was finished.
    EXPECT_EQ(page.lines(id), replaced(std::vector<std::string>{
        p + "0.0" + rest, p + "0.0" + rest, p + "0.1111111119389534" + rest,
        R"(edit:tools-done {"cancelled":true,"device":"cpu","done":0,"failed":0,"id":1,"outDir":null,"total":2})",
    }, home.dir.path()));
    // The claim is made after the operations, so a cancelled file leaves not even an empty output;
    // b.png is not started at all.
    EXPECT_FALSE(std::filesystem::exists(home.dir / "a-edited.png"));
    EXPECT_FALSE(std::filesystem::exists(home.dir / "b-edited.png"));
}

// A JPEG stored sideways (orientation 6) is turned only when the list holds straighten,
// wherever it stands.
TEST(ToolsWorker, StoredOrientationOnlyWithStraighten) {
    Home home;
    const auto source = home.dir / "sideways.jpg";
    // The stored pixels are 4 x 2. Orientation 6 asks for a quarter turn, which swaps the sides to
    // 2 x 4.
    testing::write_bytes(source, testing::jpeg_with_app1(encode_jpeg(testing::pattern_rgb(4, 2), 95).value(),
                                                         testing::exif_block(6, true)));
    // "adjust" without settings keeps the size, so a change of size can come only from the stored
    // orientation. The last row puts straighten second, where it must still have its effect.
    const std::pair<std::string_view, std::pair<int, int>> cases[] = {
        {"[]", {4, 2}},
        {R"([{"kind":"adjust"}])", {4, 2}},
        {R"([{"kind":"straighten"}])", {2, 4}},
        {R"([{"kind":"adjust"},{"kind":"straighten"}])", {2, 4}},
    };
    Page page;
    Worker worker(page);
    for (const auto& [list, size] : cases) {
        const Json shown = page.wait_for(kToolsPreviewEvent, worker.preview(source.string(), list));
        EXPECT_EQ(std::pair(shown["width"].get<int>(), shown["height"].get<int>()), size) << list;
    }
}

TEST(ToolsWorker, PreviewsKeepAlphaAndReportAnUnwrittenFile) {
    Home home;
    const RgbaImage picture = testing::pattern_rgba(5, 3);
    const std::string source = put_png(home.dir / "a.png", picture);
    Page page;
    Worker worker(page);
    const JobId shown = worker.preview(source, "[]");
    const auto file = home.local() / "view" / "tools-1.png";
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, shown),
              (Json{{"height", 3}, {"id", 1}, {"ok", true}, {"previewPath", file.string()}, {"width", 5}}));
    // PNG is lossless, so the whole buffer, alpha included, must come back byte for byte.
    EXPECT_EQ(load_image(file, false).value().pixels, picture.pixels);

    // A regular file takes the folder's place, so the next preview has nowhere to go.
    std::filesystem::remove_all(home.local() / "view");
    (void)write_file(home.local() / "view", std::string_view("in the way"));
    // The picture itself was made, so its size is still reported; "ok" is false and the path null,
    // with no "error" key.
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview(source, "[]")),
              (Json{{"height", 3}, {"id", 2}, {"ok", false}, {"previewPath", nullptr}, {"width", 5}}));
    // Here loading fails, so there is no size to report and the payload carries the error text
    // instead.
    EXPECT_EQ(page.wait_for(kToolsPreviewEvent, worker.preview((home.dir / "absent.png").string(), "[]")),
              (Json{{"error", "open " + (home.dir / "absent.png").string() + ": No such file or directory (os error 2)"},
                    {"id", 3},
                    {"ok", false}}));
}

}  // namespace
}  // namespace cedar
