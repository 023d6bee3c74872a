// quillbridge: the MCP server offering `edit_image` on standard input and output.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "platform/allocation_policy.h"
#include "quillbridge/edit_tool.h"
#include "quillbridge/stdio_protocol.h"

namespace {

// A failure that escapes the tool (a broken invariant) ends the program with 101 and no
// reply, after saying why on standard error.
[[noreturn]] void end_on_broken_invariant() {
    try {
        if (auto current = std::current_exception()) std::rethrow_exception(current);
        std::fputs("quillbridge: ended by a broken invariant\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillbridge: %s\n", e.what());
    } catch (...) {
        std::fputs("quillbridge: ended by an unknown failure\n", stderr);
    }
    ::_exit(101);
}

}  // namespace

int main() {
    cedar::set_allocation_policy();
    cedar::ProtocolStreams streams = cedar::claim_stdio_protocol();
    std::set_terminate(end_on_broken_invariant);
    cedar::run_server(cedar::make_edit_server(), streams);
    return 0;
}
