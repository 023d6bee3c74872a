#include "libcurl_fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace cedar::bench {
namespace {

size_t write_body(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

}  // namespace

bool libcurl_fetch(const std::string& url, const std::filesystem::path& file, size_t buffer_size) {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!out || !curl) {
        std::fprintf(stderr, "libcurl side: cannot start\n");
        return false;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, static_cast<long>(buffer_size));
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, out.get());
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        std::fprintf(stderr, "libcurl side: %s\n", curl_easy_strerror(code));
        return false;
    }
    return std::fflush(out.get()) == 0;
}

}  // namespace cedar::bench
