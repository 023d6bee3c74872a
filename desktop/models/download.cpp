#include "desktop/models/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"
#include "desktop/models/http_get.h"
#include "desktop/models/http_status.h"
#include "platform/files.h"

namespace cedar {
namespace {

using Clock = std::chrono::steady_clock;

std::string part_name(const ModelFile& file) { return file.name + ".part"; }

bool is_complete(const std::filesystem::path& folder, const ModelFile& file) {
    return file.size != 0 && is_set_installed(folder, {file});
}

// Where the next transfer of a file starts: its partial file's length, or 0. A partial
// file at or beyond the file's size cannot be continued (a failed rename or an oversized
// body left it), so it goes and the file is fetched afresh; so does one with another name
// linked to it, which is some other file and never ours to write: removing our name
// leaves that file as it was. Only a regular file counts: a link or anything else planted
// at that name is never followed, and the partial file's open then refuses it.
uint64_t resumable_length(const std::filesystem::path& part, uint64_t size) {
    struct stat info {};
    if (::lstat(part.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    auto length = static_cast<uint64_t>(info.st_size);
    if (length < size && info.st_nlink == 1) return length;
    ::unlink(part.c_str());
    return 0;
}

bool has_other_names(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) != 0 || info.st_nlink != 1;
}

// Whether `path` names, without following a link, the very file open as `fd`.
bool names_file(const std::filesystem::path& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

std::chrono::milliseconds elapsed(Clock::time_point from, Clock::time_point to) {
    if (to < from) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

std::string range_text(std::optional<uint64_t> start) {
    return start ? "byte " + std::to_string(*start) : "no stated byte";
}

// One file's transfer: the reply's body goes to the end of its partial file, and the
// set's progress is reported as it grows.
class PartialWriter final : public ReplyReader {
public:
    PartialWriter(const ModelFile& file, std::filesystem::path part, uint64_t resume_from, DownloadProgress set,
                  const DownloadHooks& hooks)
        : file_(file), part_(std::move(part)), resume_from_(resume_from), set_(set), hooks_(hooks) {}
    ~PartialWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    PartialWriter(const PartialWriter&) = delete;
    PartialWriter& operator=(const PartialWriter&) = delete;

    Result<void> on_head(const ReplyHead& head) override {
        TRY(check_head(head));
        // Seen before the partial file is opened, so a cancelled download never
        // truncates what an earlier one fetched.
        if (hooks_.cancel.is_set()) return fail("download cancelled");
        bool resume = head.status == 206 && resume_from_ > 0;
        fd_ = TRY(open_part(resume));
        count_ = resume ? resume_from_ : 0;
        last_event_ = hooks_.now();
        return {};
    }

    Result<void> on_chunk(std::span<const char> bytes) override {
        if (hooks_.cancel.is_set()) return fail("download cancelled");
        // The file never grows past its size: a host that sends more is stopped at once,
        // and the partial file, then at its size, is fetched afresh at its next turn.
        uint64_t room = file_.size - count_;
        if (bytes.size() > room) {
            TRY(write_all_fd(fd_, std::string_view(bytes.data(), room)));
            uint64_t got = count_ + bytes.size();
            count_ += room;
            return wrong_length(got);
        }
        TRY(write_all_fd(fd_, std::string_view(bytes.data(), bytes.size())));
        count_ += bytes.size();
        if (elapsed(last_event_, hooks_.now()) >= kProgressInterval) {
            report({set_.received + count_, set_.total});
            last_event_ = hooks_.now();
        }
        return {};
    }

    // The body has ended: the file takes its final name when it has exactly its size. Only
    // the file this transfer wrote is renamed: whatever was swapped in at the partial
    // file's name meanwhile never becomes the model, and should a swap slip in between the
    // check and the rename, what the rename moved is taken away again.
    Result<void> finish(const std::filesystem::path& final_path) {
        if (count_ != file_.size) return wrong_length(count_);
        if (!names_file(part_, fd_)) return fail(path_to_text(part_) + ": " + kReplaced);
        if (::rename(part_.c_str(), final_path.c_str()) != 0) return fail(os_error_text(errno));
        if (!names_file(final_path, fd_)) {
            ::unlink(final_path.c_str());
            return fail(path_to_text(part_) + ": " + kReplaced);
        }
        if (::close(std::exchange(fd_, -1)) != 0) return fail(os_error_text(errno));
        return {};
    }

private:
    static constexpr const char* kReplaced = "replaced during the download. It will start afresh on retry";

    // The partial file, opened to append to or to write afresh. The open never follows a
    // link, never waits on a FIFO and refuses anything but a regular file. A file that has
    // another name is someone else's: our name for it goes (that file stays as it was), and
    // a fresh start makes a file of our own; a resumed transfer, whose reply continues the
    // old bytes, stops instead and starts afresh on its next turn. A fresh file is
    // truncated only after that check, so no other file ever loses its bytes to it.
    Result<int> open_part(bool resume) const {
        int fd = TRY(open_regular_no_follow(part_, O_WRONLY | (resume ? O_APPEND : O_CREAT)));
        if (has_other_names(fd)) {
            ::close(fd);
            ::unlink(part_.c_str());
            if (resume) return fail(path_to_text(part_) + ": " + kReplaced);
            return open_regular_no_follow(part_, O_WRONLY | O_CREAT | O_EXCL);
        }
        if (!resume && ::ftruncate(fd, 0) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(path_to_text(part_) + ": " + os_error_text(err));
        }
        return fd;
    }

    // Only a whole file (200) or the rest of it from exactly where the partial file ends
    // (206) is written; anything else would splice the wrong bytes into the file.
    Result<void> check_head(const ReplyHead& head) const {
        if (head.status != 200 && head.status != 206) {
            return fail("downloading " + file_.name + ": HTTP status " + status_text(head.status));
        }
        uint64_t asked = head.status == 206 ? resume_from_ : 0;
        if (head.status == 206 && head.range_start != asked) {
            return fail("downloading " + file_.name + ": the reply's range starts at " +
                        range_text(head.range_start) + ", not at byte " + std::to_string(asked));
        }
        return {};
    }

    Result<void> wrong_length(uint64_t got) const {
        return fail(file_.name + ": got " + std::to_string(got) + " bytes, expected " + std::to_string(file_.size) +
                    ". It will resume on retry");
    }

    void report(const DownloadProgress& progress) const {
        if (hooks_.progress) hooks_.progress(progress);
    }

    const ModelFile& file_;
    std::filesystem::path part_;
    uint64_t resume_from_;
    DownloadProgress set_;
    const DownloadHooks& hooks_;
    int fd_ = -1;
    uint64_t count_ = 0;
    Clock::time_point last_event_{};
};

Result<void> download_file(HttpGetClient& client, const std::filesystem::path& folder, const ModelFile& file,
                           DownloadProgress set, const DownloadHooks& hooks) {
    auto part = folder / part_name(file);
    uint64_t resume_from = resumable_length(part, file.size);
    GetRequest request;
    request.url = file.base_url + "/" + file.name;
    if (resume_from > 0) request.range_from = resume_from;
    request.stall_limit = hooks.stall_limit;
    request.connect_limit = hooks.connect_limit;
    request.cancel = hooks.cancel;
    PartialWriter writer(file, part, resume_from, set, hooks);
    GetOutcome outcome = TRY(client.get(request, writer));
    switch (outcome.end) {
        case GetOutcome::End::cancelled:
            return fail("download cancelled");
        case GetOutcome::End::no_reply:
            return fail("downloading " + file.name + ": " + outcome.failure);
        case GetOutcome::End::body_failed:
            if (hooks.cancel.is_set()) return fail("download cancelled");
            return fail(file.name + " interrupted: " + outcome.failure);
        case GetOutcome::End::complete:
            break;
    }
    return writer.finish(folder / file.name);
}

}  // namespace

OrderedJson DownloadProgress::to_json() const {
    OrderedJson json;
    json["received"] = received;
    json["total"] = total;
    return json;
}

Result<void> download_files(const std::filesystem::path& folder, const std::vector<ModelFile>& files,
                            const DownloadHooks& hooks) {
    if (auto made = ensure_dir(folder); !made) return fail(made.error().chain().back());
    DownloadProgress set{0, total_size(files)};
    std::vector<const ModelFile*> missing;
    for (const ModelFile& file : files) {
        if (is_complete(folder, file)) {
            set.received += file.size;
        } else {
            missing.push_back(&file);
        }
    }
    HttpGetClient client = TRY(HttpGetClient::create());
    for (const ModelFile* file : missing) {
        TRY(download_file(client, folder, *file, set, hooks));
        set.received += file->size;
    }
    if (hooks.progress) hooks.progress({set.total, set.total});
    return {};
}

}  // namespace cedar
