#pragma once
// A small model set served from a loopback server, a folder to download it into, and the
// progress the downloader reports.

#include <gtest/gtest.h>

#include <fstream>
#include <deque>
#include <random>
#include <sstream>

#include "desktop/models/download.h"
#include "desktop/models/tests/download_server.h"
#include "platform/tests/temp_dir.h"

namespace cedar::testing {

// Reproducible bytes, different for every seed.
inline std::string pattern_bytes(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

class DownloadFixture : public ::testing::Test {
protected:
    // Serves `size` pattern bytes as /set/{name} and adds the file to the manifest.
    const std::string& serve(const std::string& name, size_t size) {
        std::filesystem::create_directories(served.path() / "set");
        contents.push_back(pattern_bytes(static_cast<uint32_t>(contents.size() + 1), size));
        write_text(served.path() / "set" / name, contents.back());
        manifest.push_back({name, server.base_url() + "/set", size});
        return contents.back();
    }

    Result<void> download() {
        hooks.progress = [this](const DownloadProgress& progress) { events.push_back(progress); };
        return download_files(target.path(), manifest, hooks);
    }
    std::string error_of(Result<void> result) { return result ? "success" : result.error().message(); }

    std::filesystem::path final_path(size_t index) const { return target.path() / manifest[index].name; }
    std::filesystem::path part_path(size_t index) const {
        return target.path() / (manifest[index].name + ".part");
    }
    // Whether the server holds the body of file `index` once its partial file has `bytes`.
    bool held_with_part(size_t index, uint64_t bytes) const {
        return server.wait_until_held() && DownloadServer::wait_for([&] {
                   std::error_code error;
                   return std::filesystem::file_size(part_path(index), error) == bytes;
               });
    }
    // Every file in place with its served bytes, no partial file left.
    void expect_all_final() const {
        for (size_t i = 0; i < manifest.size(); ++i) {
            EXPECT_EQ(file_text(final_path(i)), contents[i]) << manifest[i].name;
            EXPECT_FALSE(std::filesystem::exists(part_path(i))) << manifest[i].name;
        }
    }

    TempDir served;
    TempDir target;
    DownloadServer server{served.path()};
    std::vector<ModelFile> manifest;
    std::deque<std::string> contents;  // stable: serve() hands out references
    DownloadHooks hooks;
    std::vector<DownloadProgress> events;
};

}  // namespace cedar::testing
