/*
 * Runs a Python server as a child process and talks to it through files in a temporary folder. The
 * constructor spawns it and blocks until it has published its port, so base_url is usable as soon
 * as the object exists. Answers are chosen by writing a status file, and requests, connections and
 * TLS failures are read back as lines of text. The free functions supply an address that refuses
 * connections and look up recorded headers.
 */
#pragma once
// Starts tests/test_server.py on 127.0.0.1 for one test and reads what it recorded.

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <signal.h>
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

// posix_spawn takes the environment as an argument, and POSIX leaves it to the program to declare
// this variable.
extern char** environ;

namespace cedar::testing {

class TestServer {
public:
    explicit TestServer(bool tls = false) {
        std::string script = TELEMETRY_TEST_SERVER;
        std::string python = TEST_PYTHON;
        std::string dir = state_.path().string();
        // These pointers refer to the local strings, which have to stay alive and unchanged until
        // the spawn call returns.
        std::vector<char*> argv{python.data(), script.data(), dir.data()};
        // Declared outside the condition so that the pointer pushed below is still valid at the
        // spawn.
        std::string tls_flag = "--tls";
        if (tls) argv.push_back(tls_flag.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number rather than -1, so anything but zero is a failure.
        // It does not search PATH for the interpreter.
        if (::posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("could not start the test server");
        }
        std::string port = wait_for_file("port");
        base_url_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + port;
    }
    ~TestServer() {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait ends without the server's cooperation, and it
        // reaps the process so that no zombie remains.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A copy would kill and reap the same process a second time.
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    const std::string& base_url() const { return base_url_; }

    // The status of every later answer, or "hang" for none.
    void answer_with(const std::string& status) const {
        // The temporary stream is closed at the end of this statement, before the rename. The
        // rename swaps the file in whole, so the server cannot read a half-written status.
        std::ofstream(state_.path() / "status.tmp") << status;
        std::filesystem::rename(state_.path() / "status.tmp", state_.path() / "status");
    }

    std::vector<Json> requests() const {
        std::vector<Json> parsed;
        for (const std::string& line : lines("requests.jsonl")) parsed.push_back(*parse_json(line));
        return parsed;
    }
    // No file yet means no lines, so this is zero before the first connection.
    size_t connection_count() const { return lines("connections").size(); }
    // Waits up to a few seconds for `count` failed TLS handshakes.
    size_t wait_for_tls_failures(size_t count) const { return wait_for_lines("tls_failures", count); }
    // Waits up to a few seconds for `count` recorded requests.
    std::vector<Json> wait_for_requests(size_t count) const {
        wait_for_lines("requests.jsonl", count);
        return requests();
    }

private:
    // Running out of time is not an error here: the result may be below count, and may also exceed
    // it, so callers have to check it themselves.
    size_t wait_for_lines(const std::string& name, size_t count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines(name).size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines(name).size();
    }

    std::vector<std::string> lines(const std::string& name) const {
        std::ifstream in(state_.path() / name);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    std::string wait_for_file(const std::string& name) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(state_.path() / name);
            std::stringstream text;
            text << in.rdbuf();
            // The file can exist before its content does, so an empty one counts as not ready.
            if (in && !text.str().empty()) return text.str();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("the test server did not start");
    }

    // Members are destroyed after the destructor's body, so the folder outlives the server process
    // that writes to it.
    TempDir state_;
    pid_t pid_ = 0;
    std::string base_url_;
};

// An address on 127.0.0.1 where nothing listens: connections are refused at once.
inline std::string refusing_base_url() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which makes bind choose a free one. getsockname then reads it back, and
    // the socket is closed without ever listening.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// The value of header `name` (any case) of a recorded request; empty when absent.
inline std::string header_of(const Json& request, const std::string& name) {
    for (const Json& pair : request["headers"]) {
        std::string key = pair[0].get<std::string>();
        // The lengths are compared first because this form of std::equal reads as many characters
        // of name as key has.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return pair[1].get<std::string>();
        }
    }
    return {};
}

}  // namespace cedar::testing
