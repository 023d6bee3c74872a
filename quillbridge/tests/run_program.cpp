/*
 * Spawns a program with its standard streams redirected to files in a temporary folder, waits for
 * it to end and reads the files back. Files instead of pipes mean that large input or output
 * cannot block parent and child on each other. The input must be written before the spawn, and the
 * output is read only after the wait, when it is complete.
 */
#include "quillbridge/tests/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/tests/temp_dir.h"

extern char** environ;

namespace cedar::testing {
namespace {

// A file that cannot be opened reads as empty text; that is how `out` stays empty when standard
// output was a pipe and no "out" file was made.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The test's environment with the overrides applied.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    // The name must be followed directly by '=': an override "HOME" or "HOME=/x" drops
    // "HOME=/root" but keeps "HOMEDIR=/y".
    auto overridden = [&](std::string_view entry) {
        for (const std::string& o : overrides) {
            std::string_view name = std::string_view(o).substr(0, o.find('='));
            if (entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=') return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) env.emplace_back(*e);
    }
    // A bare name adds nothing here, so its inherited entry simply disappears.
    for (const std::string& o : overrides) {
        if (o.find('=') != std::string::npos) env.push_back(o);
    }
    return env;
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, std::string_view input, const RunOptions& options) {
    TempDir dir;
    {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the child opens it.
        std::ofstream(dir / "in", std::ios::binary) << input;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_missing) {
        posix_spawn_file_actions_addclose(&actions, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
    }
    int pipe_fds[2] = {-1, -1};
    // With the read end closed before the spawn, the child's first write to standard output
    // already finds no reader.
    if (options.stdout_closed) {
        if (::pipe(pipe_fds) != 0) return {};
        ::close(pipe_fds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> env = child_environment(options.env);
    // envp points into the strings of env, so env must stay alive and unchanged until posix_spawn
    // returns; the null ends the list.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    pid_t pid = -1;
    int spawn_error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    ProgramRun run;
    // A failed spawn keeps exit_code at -1 and puts the reason in err, which tells it apart from a
    // child killed by a signal.
    if (spawn_error != 0) {
        run.err = std::string("spawn failed: ") + std::strerror(spawn_error);
        return run;
    }
    int status = 0;
    // A signal arriving in the test process can interrupt the wait, so it is repeated until the
    // child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_all(dir / "out");
    run.err = read_all(dir / "err");
    return run;
}

}  // namespace cedar::testing
