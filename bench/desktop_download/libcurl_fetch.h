#pragma once
// The curl command line's transfer loop in this process: one libcurl easy handle whose
// body goes to a file through stdio, with a read buffer of a chosen size. It stands
// beside our downloader at our buffer size, which the curl tool cannot be given.

#include <cstddef>
#include <filesystem>
#include <string>

namespace cedar::bench {

// Fetches `url` into `file`; false with a message on standard error when it failed.
bool libcurl_fetch(const std::string& url, const std::filesystem::path& file, size_t buffer_size);

}  // namespace cedar::bench
