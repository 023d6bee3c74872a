#pragma once
// The downloader of the model sets. Each file is written as "{name}.part" and takes its
// final name only when it has exactly its manifest length; a later call continues every
// partial file from its length with a range request, so a broken transfer is resumed
// by simply calling again. Completeness is judged by length alone, of a regular file at
// the final name: a link there never counts.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/cancel_flag.h"
#include "common/error.h"
#include "common/json.h"
#include "desktop/models/manifest.h"

namespace cedar {

// Bytes of the whole set: files complete so far plus what the current file holds.
struct DownloadProgress {
    uint64_t received = 0;
    uint64_t total = 0;

    OrderedJson to_json() const;  // {received, total}
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

struct DownloadHooks {
    // Called at most once per 200 ms of a file's transfer, and once with {total, total}
    // when every file is complete.
    std::function<void(const DownloadProgress&)> progress;
    // Tested when the reply's head, a chunk or a failure of the body arrives, and many times
    // a second while the transfer waits on the network, in every phase; found set when a
    // file's transfer starts, it still lets that file's request go out.
    CancelFlag cancel;
    SteadyNow now = std::chrono::steady_clock::now;
    // A body that brings less than 1 byte/s for this long is broken off.
    std::chrono::seconds stall_limit{60};
    // A connection to the host (name look-up, connect and TLS) not made in this long fails
    // the file's request.
    std::chrono::seconds connect_limit{30};
};

inline constexpr std::chrono::milliseconds kProgressInterval{200};

// Fetches every file of `files` that is not complete in `folder`, in manifest order.
// Errors are the texts the page shows ("downloading {name}: …", "{name} interrupted: …",
// "{name}: got {n} bytes, expected {size}. It will resume on retry", "download cancelled",
// or the system's text of a failed file operation).
Result<void> download_files(const std::filesystem::path& folder, const std::vector<ModelFile>& files,
                            const DownloadHooks& hooks);

}  // namespace cedar
