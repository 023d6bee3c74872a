/*
 * Streams one blocking transfer through a callback into a file descriptor, and succeeds only if
 * both the transfer and the final close do.
 */
#include "libcurl_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/files.h"

namespace cedar::bench {
namespace {

size_t write_body(char* data, size_t size, size_t count, void* fd) {
    // libcurl takes any count other than the chunk's size as a write error, so 0 ends the
    // transfer.
    return write_all_fd(*static_cast<int*>(fd), std::string_view(data, size * count)) ? size * count : 0;
}

}  // namespace

bool libcurl_fetch(const std::string& url, const std::filesystem::path& file, size_t buffer_size) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (fd < 0 || !curl) {
        std::fprintf(stderr, "libcurl side: cannot start\n");
        if (fd >= 0) ::close(fd);
        return false;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, static_cast<long>(buffer_size));
    // Without this, a 404's error page would be saved as the file and count as success.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &fd);
    CURLcode code = curl_easy_perform(curl.get());
    // Closed before the code is checked, so a failed transfer, which leaves its partial file
    // behind, leaks no descriptor.
    bool closed = ::close(fd) == 0;
    if (code != CURLE_OK) {
        std::fprintf(stderr, "libcurl side: %s\n", curl_easy_strerror(code));
        return false;
    }
    return closed;
}

}  // namespace cedar::bench
