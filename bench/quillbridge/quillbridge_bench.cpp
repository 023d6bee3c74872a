// quillbridge against a minimal MCP server made with the official TypeScript SDK in Node,
// both driven the same way through pipes: the time from start to the initialize reply,
// and ping round trips. Compare each pair of rows as a ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";
const char* const kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";

// A server started with its standard input and output on pipes; standard error is dropped.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> argv) {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        ::close(in_);
        ::close(out_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    bool send(std::string_view line) { return ::write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size()); }

    // The next reply line, or empty when the server ended.
    std::string read_line() {
        size_t feed;
        while ((feed = buffer_.find('\n')) == std::string::npos) {
            char chunk[4096];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        std::string line = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        return line;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

std::vector<std::string> quillbridge() { return {QUILLBRIDGE_PATH}; }
std::vector<std::string> sdk_peer() { return {NODE_PATH, SDK_PEER_SCRIPT}; }

void start_to_initialize(benchmark::State& state, std::vector<std::string> (*command)()) {
    for (auto _ : state) {
        auto server = std::make_unique<ServerProcess>(command());
        server->send(kInitialize);
        if (server->read_line().empty()) state.SkipWithError("no initialize reply");
        state.PauseTiming();
        server.reset();  // closes the input and waits for the server to end, untimed
        state.ResumeTiming();
    }
}

void ping_round_trips(benchmark::State& state, std::vector<std::string> (*command)()) {
    ServerProcess server(command());
    server.send(kInitialize);
    server.read_line();
    server.send(kInitialized);
    int64_t id = 1;
    for (auto _ : state) {
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) + R"(,"method":"ping"})" "\n");
        if (server.read_line().empty()) state.SkipWithError("no ping reply");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(start_to_initialize, quillbridge, quillbridge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(start_to_initialize, sdk_peer, sdk_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ping_round_trips, quillbridge, quillbridge)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(ping_round_trips, sdk_peer, sdk_peer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
