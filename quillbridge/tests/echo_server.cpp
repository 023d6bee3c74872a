// A test server on the real loop: the tool `echo` answers with the call's number, the tool's
// name and the arguments it received; `fail` does the same as an error outcome. Every call
// also prints to standard output the ways libraries do, which must never reach the protocol.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "quillbridge/mcp_server.h"

int main() {
    cedar::ProtocolStreams streams = cedar::claim_stdio_protocol();
    cedar::McpServer server{
        .tools = {{"echo", "Echoes its arguments.", cedar::Json{{"type", "object"}}},
                  {"fail", "Fails with its arguments.", cedar::Json::object()}},
        .name = "echo-server",
        .version = "1.2.3",
        .instructions = "Test server.",
        .handler = [calls = 0](std::string_view name, const cedar::Json& arguments) mutable {
            std::printf("printf noise\n");
            std::fflush(stdout);
            std::cout << "iostream noise" << std::endl;
            (void)!::write(1, "raw noise\n", 10);
            cedar::Json echo{{"arguments", arguments}, {"call", ++calls}, {"name", std::string(name)}};
            return cedar::ToolOutcome{.is_error = name == "fail", .text = cedar::write_json(echo)};
        },
    };
    cedar::run_server(std::move(server), streams);
    return 0;
}
