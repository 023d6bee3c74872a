#pragma once
// The protocol side of the MCP server: what the server offers and the loop that answers
// JSON-RPC 2.0 requests, one message a line. It knows nothing about the tools' work.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quillbridge/stdio_protocol.h"

namespace cedar {

struct ToolSpec {
    std::string name;
    std::string description;
    Json input_schema;
};

struct ToolOutcome {
    bool is_error = false;
    std::string text;
};

// Called with the tool's name and its arguments, only from the loop's thread, one call at
// a time. It owns whatever state it keeps between calls.
using ToolHandler = std::move_only_function<ToolOutcome(std::string_view name, const Json& arguments)>;

struct McpServer {
    std::vector<ToolSpec> tools;
    std::string name;
    std::string version;
    std::string instructions;
    ToolHandler handler;
};

// Answers requests until the input ends or cannot be read (invalid UTF-8 counts as a failed
// read), then releases the server and with it the handler's state.
void run_server(McpServer server, ProtocolStreams streams);

}  // namespace cedar
