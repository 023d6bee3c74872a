#pragma once
// Starts download_server.py on 127.0.0.1 over a folder of files, sets its faults, and
// reads the requests it recorded. The server can be killed and started again on the
// same port.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "platform/tests/temp_dir.h"

extern char** environ;

namespace cedar::testing {

class DownloadServer {
public:
    explicit DownloadServer(std::filesystem::path root, bool tls = false) : root_(std::move(root)), tls_(tls) {
        start();
    }
    ~DownloadServer() { stop(); }
    DownloadServer(const DownloadServer&) = delete;
    DownloadServer& operator=(const DownloadServer&) = delete;

    const std::string& base_url() const { return base_url_; }
    const std::filesystem::path& root() const { return root_; }

    // Every fault at once, as download_server.py reads them: {"/path" or "*": {...}}.
    void set_faults(const Json& faults) const {
        std::ofstream(state_.path() / "faults.json.tmp") << write_json(faults);
        std::filesystem::rename(state_.path() / "faults.json.tmp", state_.path() / "faults.json");
    }
    // Lets a held body go on.
    void release() const { std::ofstream(state_.path() / "release"); }
    // Ready to hold again: the last hold and its release are forgotten.
    void rearm() const {
        std::filesystem::remove(state_.path() / "held");
        std::filesystem::remove(state_.path() / "release");
    }
    bool wait_until_held() const { return wait_for([&] { return std::filesystem::exists(state_.path() / "held"); }); }

    // Waits for the process to end (a "die_after" fault kills it), then starts it again on
    // the same port.
    void restart() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        std::filesystem::remove(state_.path() / "port");
        start();
    }

    std::vector<Json> requests() const {
        std::vector<Json> parsed;
        std::ifstream in(state_.path() / "requests.jsonl");
        for (std::string line; std::getline(in, line);) parsed.push_back(*parse_json(line));
        return parsed;
    }

    template <class Test>
    static bool wait_for(Test test, std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!test()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void start() {
        std::string python = TEST_PYTHON;
        std::string script = DOWNLOAD_TEST_SERVER;
        std::string state = state_.path().string();
        std::string root = root_.string();
        std::vector<std::string> args{python, script, state, root};
        if (tls_) args.push_back("--tls");
        if (!port_.empty()) args.insert(args.end(), {"--port", port_});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("could not start the download server");
        }
        if (!wait_for([&] { return std::filesystem::exists(state_.path() / "port"); })) {
            throw std::runtime_error("the download server did not start");
        }
        std::ifstream(state_.path() / "port") >> port_;
        base_url_ = std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + port_;
    }

    void stop() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    TempDir state_;
    std::filesystem::path root_;
    bool tls_;
    pid_t pid_ = 0;
    std::string port_;
    std::string base_url_;
};

// The value of header `name` (any case) of a recorded request; empty when absent.
inline std::string request_header(const Json& request, std::string_view name) {
    for (const Json& pair : request["headers"]) {
        std::string key = pair[0].get<std::string>();
        auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
        if (std::ranges::equal(key, name, [&](char a, char b) { return lower(a) == lower(b); })) {
            return pair[1].get<std::string>();
        }
    }
    return {};
}

}  // namespace cedar::testing
