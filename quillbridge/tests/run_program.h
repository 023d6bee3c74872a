#pragma once
// Runs a program with given bytes as its standard input and collects what it writes.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cedar::testing {

struct ProgramRun {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when the program did not exit normally (a signal)
};

struct RunOptions {
    // Extra environment entries "NAME=value" on top of the test's own environment;
    // "NAME" alone removes the variable.
    std::vector<std::string> env;
    // Standard output is a pipe whose reader has already gone.
    bool stdout_closed = false;
    // The program starts with no standard input at all (descriptor 0 closed).
    bool stdin_missing = false;
};

ProgramRun run_program(const std::filesystem::path& program, std::string_view input, const RunOptions& options = {});

}  // namespace cedar::testing
