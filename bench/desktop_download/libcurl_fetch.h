#pragma once
// libcurl's own transfer loop in this process: one easy handle, as the curl command line
// drives it, with a read buffer of a chosen size. Each chunk is written to a freshly
// created file with the call our downloader writes its partial file with, so the two
// differ only in the transfer around the writes.

#include <cstddef>
#include <filesystem>
#include <string>

namespace cedar::bench {

// Fetches `url` into `file`; false with a message on standard error when it failed.
bool libcurl_fetch(const std::string& url, const std::filesystem::path& file, size_t buffer_size);

}  // namespace cedar::bench
