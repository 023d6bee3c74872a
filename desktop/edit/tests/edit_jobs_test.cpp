// The edit commands and jobs end to end on the real engine with the stand-in model set:
// the commands queue the jobs, the worker runs them and the events tell the page.

#include <algorithm>
#include <fstream>

#include "desktop/edit/edit_commands.h"
#include "desktop/edit/edit_events.h"
#include "desktop/edit/tests/edit_test_support.h"
#include "engine/image/image.h"
#include "platform/files.h"
#include "platform/tests/fifo.h"
#include "platform/tests/planted_link.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using namespace cedar::testing;
namespace fs = std::filesystem;

// The bytes step by 7 and wrap at 251: index 35 gives 245 and index 36 gives 1. A row of 96 pixels
// is 288 bytes, no multiple of 251, so neighbouring rows differ and a shifted row shows up in a
// comparison.
RgbImage gradient(uint32_t width, uint32_t height) {
    // The size_t widens the product before it is formed; in 32 bits a large picture could wrap.
    RgbImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    return image;
}

// The bytes follow `format`, not the extension, so a test can put PNG data under any name. Missing
// parent folders are made on the way.
std::string write_picture(const fs::path& path, ImageFormat format = ImageFormat::Png) {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file(path, encode_image(gradient(96, 64), format).value()));
    return path.string();
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pixels a picture file decodes to, as RGB.
std::vector<uint8_t> decoded_pixels(const fs::path& path) {
    // A file that does not decode gives an empty list, which equals no picture's pixels.
    auto image = open_image_by_extension(path);
    return image ? drop_alpha(*image).pixels : std::vector<uint8_t>{};
}

// The size of a picture file as "WxH", or its error.
std::string picture_size(const fs::path& path) {
    // The error text takes the place of the size, so a failed comparison shows why the file could
    // not be read.
    auto image = load_image(path, false);
    if (!image) return image.error().to_string();
    return std::to_string(image->width) + "x" + std::to_string(image->height);
}

// A command leaves its job in the channel of `registered`, call() hands it to the worker's thread,
// and the worker's events come back through `recorded`, where the tests wait for them. Each test
// has a state of its own, so ids start at 1 and the expected ids below follow from the order of
// the calls.
class EditJobs : public ::testing::Test {
protected:
    EditJobs() : env({"EDIT_MODEL_DIR", "EDIT_CPU", "XDG_DATA_HOME", "HOME"}) {
        ::setenv("EDIT_MODEL_DIR", EDIT_TEST_MODEL_DIR, 1);
        ::unsetenv("EDIT_CPU");
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        // The worker sits in an optional so that it can start here, after the environment is set:
        // it begins with the model load, which reads these variables.
        worker.emplace(seam, recorded.app);
        // The start-up statuses are moved aside and the record is emptied, so the event counts and
        // statuses a test checks are those of its own jobs.
        started = statuses(recorded.wait_until(ready_or_error));
        recorded.forget();
    }

    // The command's answer as the page gets it, its job handed to the worker.
    std::string call(Result<OrderedJson> (*command)(const webview::CallArgs&, const webview::AppHandle&), Json args) {
        // The command has answered before the worker can see its job, since forward() is what
        // passes the job on.
        auto answer = command(args, recorded.app);
        worker->forward(registered);
        return answer_text(answer);
    }
    std::string open(const std::string& path) { return call(open_image, Json{{"path", path}}); }
    std::string edit(std::optional<uint32_t> max_size = std::nullopt) {
        Json args{{"instruction", "make the sky blue"}};
        // Without a cap the key is left out altogether, rather than sent as null.
        if (max_size) args["maxSize"] = *max_size;
        return call(run_edit, args);
    }
    std::string save(const fs::path& dest) { return call(save_image, Json{{"dest", dest.string()}}); }
    std::string batch(const std::vector<std::string>& paths, const fs::path& out_dir) {
        return call(run_batch, Json{{"paths", paths}, {"instruction", "x"}, {"outDir", out_dir.string()}, {"maxSize", 32}});
    }

    // The last event named `name` once `count` of them have arrived.
    Json last(std::string_view name, size_t count) {
        // `count` is the total since the fixture's forget(), failed jobs included, not the number
        // of new events: after two opens, the next one is waited for with 3. A lower number would
        // return at once with an older event.
        auto events = recorded.wait_for(name, count);
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->name == name) return it->payload;
        }
        // Reached only when the wait timed out with no such event; the test has already been
        // marked as failed by then.
        return nullptr;
    }

    // An open's preview is numbered with its job id; a result's number is the job id with bit 40
    // set as well.
    fs::path view(uint64_t number) const { return home / "data" / "com.cedarlume.edit" / "view" / (std::to_string(number) + ".png"); }

    // The order of these members matters. The worker's thread holds `seam` by reference, and
    // members are destroyed from the last to the first, so the worker is joined while the engine,
    // the application and the folder still exist. `env` is built before the constructor's body
    // changes any variable and is destroyed last.
    SavedEnv env;
    TempDir home;
    EngineSeam seam = real_engine_seam();
    RecordedApp recorded;
    RegisteredState registered{recorded.app};
    std::optional<WorkerThread> worker;
    std::vector<std::string> started;
};

// One picture through all three jobs: open is job 1, edit job 2 and save job 3.
TEST_F(EditJobs, OpenEditSave) {
    EXPECT_EQ(started, (std::vector<std::string>{"loading|Loading models…|", "ready|Ready|cpu"}))
        << "ONNX Runtime lists no GPU provider here, so the CPU is the device in use";

    EXPECT_EQ(open(write_picture(home / "photo.png")), "1");
    EXPECT_EQ(write_json(last("edit:opened", 1)),
              write_json(Json{{"id", 1}, {"ok", true}, {"previewPath", view(1).string()}}));
    EXPECT_EQ(picture_size(view(1)), "96x64");
    EXPECT_EQ(decoded_pixels(view(1)), gradient(96, 64).pixels) << "the preview is the photo, losslessly";

    EXPECT_EQ(edit(48), "2");
    // The ready status follows edit:done, so waiting for edit:done alone could leave the statuses
    // compared below one short.
    recorded.wait_for_job_end("edit:done");
    // Bit 40 is 1099511627776, so job 2 gives 1099511627778. The bit keeps a result's name apart
    // from the preview of an open, whose plain job id stays far below it.
    EXPECT_EQ(write_json(last("edit:done", 1)),
              write_json(Json{{"id", 2}, {"ok", true}, {"previewPath", view(2 + (uint64_t{1} << 40)).string()}}));
    EXPECT_EQ(view(2 + (uint64_t{1} << 40)).filename(), "1099511627778.png");
    EXPECT_EQ(picture_size(view(2 + (uint64_t{1} << 40))), "48x32") << "maxSize caps the long side";
    auto events = recorded.events();
    std::vector<std::string> labels;
    for (const RecordedEvent& event : events) {
        if (event.name == "edit:progress") labels.push_back(event.payload["label"]);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Reading the image", "Preparing", "Loading the editor", "Generating",
                                                "Generating", "Generating", "Generating", "Finishing", "Done"}));
    // The fraction is 0.05 held as a float; widened to a double for the JSON text, it shows these
    // extra digits.
    EXPECT_EQ(texts_of(events, "edit:progress").front(),
              R"({"fraction":0.05000000074505806,"id":2,"label":"Reading the image"})");
    EXPECT_EQ(statuses(events), (std::vector<std::string>{"busy|Editing…|cpu", "ready|Ready|cpu"}));

    // An upper-case extension is accepted by the save and by the readers below.
    EXPECT_EQ(save(home / "out.PNG"), "3");
    EXPECT_EQ(write_json(last("edit:saved", 1)),
              write_json(Json{{"dest", (home / "out.PNG").string()}, {"id", 3}, {"ok", true}}));
    EXPECT_EQ(picture_size(home / "out.PNG"), "48x32");
    EXPECT_EQ(decoded_pixels(view(2 + (uint64_t{1} << 40))), decoded_pixels(home / "out.PNG"))
        << "the result's preview shows the pixels that are saved";

    auto analytics = registered.analytics_messages();
    // The open sends no usage event, so the edit and the save account for both.
    ASSERT_EQ(analytics.size(), 2u);
    EXPECT_TRUE(analytics[0].starts_with("edit_run ")) << analytics[0];
    EXPECT_EQ(analytics[1], "export_image");
}

// The names of a folder's entries, sorted.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to make the lists
    // comparable.
    std::ranges::sort(names);
    return names;
}

// At each check the folder holds the preview of the current source, that of the latest result if
// there is one, and the foreign file. The checks come straight after an event, so the worker has
// to finish replacing and removing files before it reports the job.
TEST_F(EditJobs, PreviewsReplaceTheirNamesAndOnlyWhatThePanesShowStays) {
    const fs::path folder = view(1).parent_path();
    ASSERT_TRUE(ensure_dir(folder));
    // Anything else in the folder is left alone.
    ASSERT_TRUE(write_file(folder / "notes.txt", std::string_view("mine")));
    EXPECT_EQ(open(write_picture(home / "photo.png")), "1");
    last("edit:opened", 1);
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"1.png", "notes.txt"}));
    EXPECT_EQ(picture_size(view(1)), "96x64");

    // The next names are predictable: a link and a second name planted there are replaced,
    // and what they lead to keeps its bytes.
    ASSERT_TRUE(write_file(home / "linked.txt", std::string_view("keep me")));
    ASSERT_TRUE(write_file(home / "hard.txt", std::string_view("keep me too")));
    // The next open is job 2 and the edit after it job 3, so these are the exact names their
    // previews will take.
    fs::create_symlink(home / "linked.txt", view(2));
    fs::create_hard_link(home / "hard.txt", view(3 | kResultPreviewBit));
    EXPECT_EQ(open(write_picture(home / "second.png")), "2");
    EXPECT_EQ(last("edit:opened", 2)["previewPath"], view(2).string());
    EXPECT_EQ(edit(48), "3");
    EXPECT_EQ(last("edit:done", 1)["previewPath"], view(3 | kResultPreviewBit).string());
    EXPECT_EQ(file_bytes(home / "linked.txt"), "keep me");
    EXPECT_EQ(file_bytes(home / "hard.txt"), "keep me too");
    // A name that is no longer a link, and a file with a link count of 1, show that a new file
    // took the name. Writing into the existing entry would have kept both links and changed the
    // files behind them.
    EXPECT_FALSE(fs::is_symlink(view(2)));
    EXPECT_EQ(fs::hard_link_count(view(3 | kResultPreviewBit)), 1u);
    EXPECT_EQ(picture_size(view(3 | kResultPreviewBit)), "48x32");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"1099511627779.png", "2.png", "notes.txt"}))
        << "the replaced source went with the new open";

    // A new result replaces the last one; the source it was made from stays on screen.
    EXPECT_EQ(edit(48), "4");
    last("edit:done", 2);
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"1099511627780.png", "2.png", "notes.txt"}));
    // A failed open changes neither pane, so both files stay.
    EXPECT_EQ(open((home / "missing.png").string()), "5");
    // The third opened event: jobs 1, 2 and 5 were the opens, and a failed one reports too.
    EXPECT_FALSE(last("edit:opened", 3)["ok"]);
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"1099511627780.png", "2.png", "notes.txt"}));
    // A new picture empties the result pane.
    EXPECT_EQ(open(write_picture(home / "third.png")), "6");
    last("edit:opened", 4);
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"6.png", "notes.txt"}));
}

TEST_F(EditJobs, ALargePhotoIsPreviewedAtDisplaySizeAndEditedWhole) {
    const fs::path photo = home / "large.png";
    ASSERT_TRUE(write_file(photo, encode_png(gradient(3000, 120)).value()));
    EXPECT_EQ(open(photo.string()), "1");
    last("edit:opened", 1);
    // Scaled to a long side of 2560, the height is 120 * 2560 / 3000 = 102.4, which becomes 102.
    EXPECT_EQ(picture_size(view(1)), "2560x102");
    // A save writes the result of an edit, never the opened picture, so it fails until an edit has
    // run. It still uses up id 2.
    EXPECT_EQ(save(home / "none.png"), "2");
    EXPECT_FALSE(last("edit:saved", 1)["ok"]);
    // Without a cap the edit works on the picture's own long side, which the worker kept.
    EXPECT_EQ(edit(), "3");
    last("edit:done", 1);
    EXPECT_EQ(save(home / "whole.png"), "4");
    EXPECT_TRUE(last("edit:saved", 2)["ok"]);
    // The engine works in multiples of 16 of the 3000 x 120 picture; from the preview's
    // 2560 x 102 it could not come out wider than 2560.
    EXPECT_EQ(picture_size(home / "whole.png"), "2992x112");
}

TEST_F(EditJobs, AFailedOpenKeepsTheEarlierPhotoAndEditsStartFromIt) {
    // A job that cannot run still has its id and still ends with edit:done, so the page is not
    // left waiting.
    EXPECT_EQ(edit(), "1");
    EXPECT_EQ(write_json(last("edit:done", 1)), R"({"error":"No image open","id":1,"ok":false})");
    EXPECT_TRUE(statuses(recorded.events()).empty()) << "no busy status without a picture";

    open(write_picture(home / "photo.png"));
    last("edit:opened", 1);
    // The first three files hold valid PNG data and fail over their names: no extension, one that
    // is not accepted, and one that picks the wrong decoder. An empty expected start matches any
    // text, for errors whose wording is not pinned here.
    struct Case {
        std::string path;
        std::string error;  // the start of it
    } cases[] = {
        {write_picture(home / "photo"), "The image format could not be determined"},
        {write_picture(home / "photo.jpe"), "The file extension"},
        {write_picture(home / "png-inside.jpg"), ""},
        {(home / "missing.png").string(), ""},
    };
    // Counts the successful open above; each failure adds one event, so the loop waits for 2, 3, 4
    // and 5.
    size_t opened = 1;
    for (const Case& c : cases) {
        open(c.path);
        Json event = last("edit:opened", ++opened);
        EXPECT_EQ(event["ok"], false) << c.path;
        EXPECT_TRUE(event["error"].get<std::string>().starts_with(c.error)) << event;
    }
    // The two sizes tell the starting picture apart. The photo is 96 x 64, so a cap of 48 gives 48
    // x 32; the first result is 32 x 16, and its 2:1 shape could not lead to that size.
    edit(32);
    edit(48);
    // The third done event, because the edit without a picture was the first.
    EXPECT_EQ(last("edit:done", 3)["ok"], true);
    save(home / "second.png");
    EXPECT_EQ(last("edit:saved", 1)["ok"], true);
    EXPECT_EQ(picture_size(home / "second.png"), "48x32") << "the second edit, from the photo itself";

    // Opening even the same file again drops the result, so the save after it has nothing to
    // write.
    open((home / "photo.png").string());
    save(home / "none.png");
    EXPECT_EQ(last("edit:saved", 2)["ok"], false) << "a new photo has no result yet";
    EXPECT_FALSE(fs::exists(home / "none.png"));
}

TEST_F(EditJobs, EngineErrorsCarryTheGpuHintOnTheCpu) {
    open(write_picture(home / "photo.png"));
    // The largest uint32_t passes the argument check, so the refusal comes from the engine while
    // the job runs and arrives in edit:done, not as a rejected command.
    edit(4'294'967'295u);
    std::string error = last("edit:done", 1)["error"];
    EXPECT_TRUE(error.starts_with("working size ")) << error;
    EXPECT_TRUE(error.ends_with(". Cedarlume Edit needs an NVIDIA RTX GPU (CUDA) to run edits.")) << error;
}

TEST_F(EditJobs, AFailedSaveLeavesTheDestinationAsItWas) {
    open(write_picture(home / "photo.png"));
    edit(32);
    last("edit:done", 1);
    // A folder that is not empty cannot be replaced by renaming a file onto it, so this save fails
    // at its very last step.
    fs::create_directories(home / "folder.png" / "inside");
    // Four ways to fail: an extension that is not accepted, no extension, a parent folder that
    // does not exist, and a folder in the place of the file.
    for (const char* name : {"out.tga", "out", "missing/out.png", "folder.png"}) {
        const fs::path dest = home / name;
        // Only out.tga and out get this content: missing/ has no parent folder to write into, and
        // folder.png already exists.
        if (fs::exists(dest.parent_path()) && !fs::exists(dest)) std::ofstream(dest) << "keep";
        save(dest);
    }
    // All four answers have to be in before the files are looked at, since the saves run on the
    // worker's thread.
    auto saved = recorded.wait_for("edit:saved", 4);
    for (const std::string& text : texts_of(saved, "edit:saved")) EXPECT_NE(text.find(R"("ok":false)"), std::string::npos) << text;
    EXPECT_EQ(file_bytes(home / "out.tga"), "keep");
    EXPECT_EQ(file_bytes(home / "out"), "keep");
    EXPECT_TRUE(fs::exists(home / "folder.png" / "inside")) << "encoded and written, then refused at the rename";
    // The five are data, photo.png, folder.png, out.tga and out; a leftover temporary file would
    // make six.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 5) << "no temporary file is left";
    save(home / "out.jpeg");
    EXPECT_EQ(last("edit:saved", 5)["ok"], true);
    // JPEG data begins with the bytes FF D8, so the extension did choose the encoder.
    EXPECT_EQ(file_bytes(home / "out.jpeg").substr(0, 2), "\xFF\xD8");
}

TEST_F(EditJobs, ABatchNamesItsResultsAfterTheirStems) {
    const fs::path out = home / "out";
    fs::create_directories(out);
    // A result is named after the stem, which ends at the last dot: archive.tar.png gives
    // archive.tar. A leading dot starts no extension, so .png is all stem and its format stays
    // unknown. The JPEG's result is a PNG like the others.
    std::vector<std::string> paths = {write_picture(home / "a.png"), write_picture(home / "sub" / "a.jpg", ImageFormat::Jpeg),
                                      write_picture(home / "archive.tar.png"), write_picture(home / "dots" / ".png"),
                                      (home / "missing.png").string()};
    EXPECT_EQ(batch(paths, out), "1");
    auto events = recorded.wait_for_job_end("edit:batch-done");
    std::vector<std::string> ends;
    for (const RecordedEvent& event : events) {
        // A picture that is edited reports "working" first; only the event that ends each picture
        // is kept, so there is one entry per path, in the order of the paths.
        if (event.name != "edit:batch-progress" || event.payload["state"] == "working") continue;
        ends.push_back(event.payload["state"].get<std::string>() + " " +
                       event.payload.value("dest", event.payload.value("error", std::string())));
    }
    ASSERT_EQ(ends.size(), 5u);
    EXPECT_EQ(ends[0], "done " + (out / "a-edited.png").string());
    EXPECT_EQ(ends[1], "done " + (out / "a-edited.png").string()) << "the same stem replaces the first";
    EXPECT_EQ(ends[2], "done " + (out / "archive.tar-edited.png").string());
    EXPECT_EQ(ends[3], "error The image format could not be determined");
    EXPECT_TRUE(ends[4].starts_with("error ")) << ends[4];
    // Both pictures with the stem a count as done although they share one file, so done and failed
    // still add up to the total.
    EXPECT_EQ(texts_of(events, "edit:batch-done"),
              std::vector<std::string>{R"({"cancelled":false,"done":3,"failed":2,"id":1,"total":5})"});
    // A cap of 32 scales 96 x 64 to 32 x 21.3, and whole sixteens make that 32 x 16.
    EXPECT_EQ(picture_size(out / "a-edited.png"), "32x16");
    EXPECT_EQ(statuses(events), (std::vector<std::string>{"busy|Batch editing…|cpu", "ready|Ready|cpu"}));
    EXPECT_EQ(texts_of(events, "edit:batch-progress").front(),
              R"({"fraction":0.05000000074505806,"id":1,"index":0,"path":")" + paths[0] +
                  R"(","state":"working","total":5})");
    EXPECT_EQ(registered.analytics_messages(), std::vector<std::string>{"batch_run 5.0"});
}

// A FIFO among the pictures, or where a result goes, fails that file at once; the worker
// goes on with the next file, leaves the FIFO in place, and takes the next job.
TEST_F(EditJobs, FifosFailTheirFileAndTheWorkerGoesOn) {
    const fs::path out = home / "out";
    fs::create_directories(out);
    // The first FIFO stands in for a picture, the second has the very name the result of b.png
    // would take. So pipe.png fails on reading, b.png on its destination, and c.png shows that the
    // batch went on.
    Fifo input(home / "pipe.png"), output(out / "b-edited.png");
    batch({input.path.string(), write_picture(home / "b.png"), write_picture(home / "c.png")}, out);
    auto events = recorded.wait_for_job_end("edit:batch-done");
    std::vector<std::string> ends;
    for (const RecordedEvent& event : events) {
        if (event.name == "edit:batch-progress" && event.payload["state"] != "working")
            ends.push_back(event.payload.value("error", event.payload.value("dest", std::string())));
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"not a regular file", "not a regular file", (out / "c-edited.png").string()}));
    EXPECT_TRUE(output.still_a_fifo());

    open(input.path.string());
    EXPECT_EQ(last("edit:opened", 1)["error"], "not a regular file");
    open(write_picture(home / "photo.png"));
    EXPECT_EQ(last("edit:opened", 2)["ok"], true) << "the worker takes jobs after the failures";
    edit(32);
    last("edit:done", 1);
    save(output.path);
    // The batch was job 1, the opens 2 and 3 and the edit 4. The event of a failed save carries no
    // error text, unlike those of a failed open or edit.
    EXPECT_EQ(write_json(last("edit:saved", 1)),
              write_json(Json{{"dest", output.path.string()}, {"id", 5}, {"ok", false}}));
    EXPECT_TRUE(output.still_a_fifo());
}

// Another user's link in a folder like /tmp never leads a save to the user's own files;
// the user's own link there is followed.
TEST_F(EditJobs, ASaveIsRefusedThroughAnotherUsersLinkInASharedFolder) {
    if (auto why = planting_unavailable(); !why.empty()) GTEST_SKIP() << why;
    open(write_picture(home / "photo.png"));
    edit(32);
    last("edit:done", 1);
    const fs::path notes = private_notes(home.path());
    // Mode 01777 is that of /tmp: everyone may create files there, and the sticky bit is set.
    const fs::path shared = shared_folder(home.path(), "tmp", 01777);
    ASSERT_TRUE(plant_link_as(kStranger, notes, shared / "planted.png"));
    save(shared / "planted.png");
    EXPECT_EQ(write_json(last("edit:saved", 1)),
              write_json(Json{{"dest", (shared / "planted.png").string()}, {"id", 3}, {"ok", false}}));
    EXPECT_EQ(text_of(notes), "root's notes");

    // The link leads to a file that does not exist yet, so mine.png can only come from the save
    // that followed it.
    fs::create_symlink(home / "mine.png", shared / "own.png");
    save(shared / "own.png");
    EXPECT_EQ(last("edit:saved", 2)["ok"], true);
    EXPECT_EQ(picture_size(home / "mine.png"), "32x16");
}

TEST_F(EditJobs, ABatchFailsFastWhereItCouldNotWrite) {
    std::vector<std::string> paths = {write_picture(home / "a.png"), write_picture(home / "b.png")};
    batch(paths, home / "absent");
    auto events = recorded.wait_for("edit:batch-done");
    // The destination folder is absent, so each picture gets its error straight away. A "working"
    // event would have no error text and would also push the count below past 2.
    for (const std::string& text : texts_of(events, "edit:batch-progress")) {
        EXPECT_NE(text.find(R"x("error":"No such file or directory (os error 2)")x"), std::string::npos) << text;
    }
    EXPECT_EQ(texts_of(events, "edit:batch-progress").size(), 2u) << "no edit ran";
    EXPECT_EQ(texts_of(events, "edit:batch-done"),
              std::vector<std::string>{R"({"cancelled":false,"done":0,"failed":2,"id":1,"total":2})"});
}

// The result of x.png would be out/x-edited.png, which is the second picture of the same batch, so
// x.png is refused before that file is touched. The second picture then becomes
// x-edited-edited.png, which clashes with nothing.
TEST_F(EditJobs, ABatchNeverOverwritesOneOfItsOwnPictures) {
    const fs::path out = home / "out";
    std::vector<std::string> paths = {write_picture(home / "x.png"), write_picture(out / "x-edited.png")};
    const std::string before = file_bytes(out / "x-edited.png");
    batch(paths, out);
    auto events = recorded.wait_for("edit:batch-done");
    std::vector<Json> ends;
    for (const RecordedEvent& event : events) {
        if (event.name == "edit:batch-progress" && event.payload["state"] != "working") ends.push_back(event.payload);
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0]["error"], "The result would overwrite " + (out / "x-edited.png").string() +
                                    ", one of the pictures of this batch");
    EXPECT_EQ(ends[1]["dest"], (out / "x-edited-edited.png").string());
    EXPECT_EQ(file_bytes(out / "x-edited.png"), before);
}

TEST_F(EditJobs, ACancelReachesTheBatchStartedLastOnly) {
    const fs::path out = home / "out";
    fs::create_directories(out);
    std::vector<std::string> paths = {write_picture(home / "a.png"), write_picture(home / "b.png")};
    // The commands are called directly, not through call(), so that both batches and the cancel
    // are in place before forward() gives the worker its first job. Otherwise the first batch
    // could end before the cancel is sent.
    auto first = run_batch(Json{{"paths", paths}, {"instruction", "x"}, {"outDir", out.string()}}, recorded.app);
    auto second = run_batch(Json{{"paths", paths}, {"instruction", "x"}, {"outDir", out.string()}}, recorded.app);
    EXPECT_EQ(write_json(cancel_batch(Json::object(), recorded.app).value()), "null");
    worker->forward(registered);
    auto events = recorded.wait_for("edit:batch-done", 2);
    // A cancelled batch still reports its end. Pictures it never started count as neither done nor
    // failed, so the second shows 0 and 0 out of a total of 2.
    EXPECT_EQ(texts_of(events, "edit:batch-done"),
              (std::vector<std::string>{R"({"cancelled":false,"done":2,"failed":0,"id":1,"total":2})",
                                        R"({"cancelled":true,"done":0,"failed":0,"id":2,"total":2})"}));
}

}  // namespace
}  // namespace cedar
