// The Batch job: one instruction over many files, each result written as
// "{stem}-edited.png" into the batch's folder.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "desktop/edit/edit_events.h"
#include "desktop/edit/edit_jobs.h"
#include "desktop/edit/edit_status.h"
#include "engine/image/image.h"
#include "platform/files.h"

namespace cedar {
namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// The file name without its last extension; the whole name when it has no dot, only a
// leading one, or ends in one; "image-{index}" when the entry names no file.
std::string batch_stem(const std::string& entry, size_t index) {
    const std::string name = std::filesystem::path(entry).filename().string();
    if (name.empty()) return "image-" + std::to_string(index);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

// The write would fail with this text; telling it before the edit saves minutes of work.
Result<void> check_writable_folder(std::filesystem::path folder) {
    if (folder.empty()) folder = ".";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return fail(os_error_text(errno));
    return {};
}

class BatchRun {
public:
    BatchRun(EditSession& session, const EditJob::Batch& job) : session_(session), job_(job) {
        for (const std::string& path : job.paths) sources_.push_back(file_id(path));
    }

    void run() {
        session_.set_status(kStateBusy, kMessageBatchEditing);
        for (size_t index = 0; index < job_.paths.size(); ++index) {
            if (job_.cancel.is_set()) break;
            report(index, run_item(index));
        }
        emit_event(session_.app, "edit:batch-done",
                   Json{{"cancelled", job_.cancel.is_set()}, {"done", done_}, {"failed", failed_}, {"id", job_.id},
                        {"total", job_.paths.size()}});
        session_.set_status(kStateReady, kMessageReady);
    }

private:
    // The output path, once it is known that writing there can work and overwrites no
    // picture of this batch.
    Result<std::filesystem::path> output_for(size_t index) const {
        auto output = std::filesystem::path(job_.out_dir) / (batch_stem(job_.paths[index], index) + "-edited.png");
        TRY(check_writable_folder(output.parent_path()));
        if (auto id = file_id(output); id && std::ranges::find(sources_, id) != sources_.end()) {
            return fail("The result would overwrite " + output.string() + ", one of the pictures of this batch");
        }
        return output;
    }

    Result<std::filesystem::path> run_item(size_t index) const {
        const std::string& path = job_.paths[index];
        auto output = TRY(output_for(index));
        RgbImage image = TRY(decode_rgb(path));
        const ProgressCallback progress = [this, &path, index](float fraction, std::string_view) {
            emit_event(session_.app, "edit:batch-progress",
                       Json{{"fraction", fraction_json(fraction)}, {"id", job_.id}, {"index", index}, {"path", path},
                            {"state", "working"}, {"total", job_.paths.size()}});
        };
        RgbImage edited = TRY(session_.seam.run_pipeline(session_.engine, image, job_.instruction, job_.max_size, progress));
        TRY(save_image_by_extension(output, edited));
        return output;
    }

    void report(size_t index, const Result<std::filesystem::path>& written) {
        Json payload{{"id", job_.id}, {"index", index}, {"path", job_.paths[index]}, {"total", job_.paths.size()}};
        if (written) {
            ++done_;
            payload["dest"] = written->string();
            payload["state"] = "done";
        } else {
            ++failed_;
            payload["error"] = written.error().message();
            payload["state"] = "error";
        }
        emit_event(session_.app, "edit:batch-progress", payload);
    }

    EditSession& session_;
    const EditJob::Batch& job_;
    std::vector<std::optional<FileId>> sources_;
    uint64_t done_ = 0;
    uint64_t failed_ = 0;
};

}  // namespace

void run_batch_job(EditSession& session, const EditJob::Batch& job) { BatchRun(session, job).run(); }

}  // namespace cedar
