/*
 * Reads one JSON-RPC message per line, chooses an answer by its method name and writes at most one
 * reply line for it. run_server owns the server and drives the loop; answer_line parses,
 * answer_request drops notifications and dispatches, and call_tool is the one path into the
 * handler. Everything runs in turn on the calling thread, so replies leave in the order of their
 * requests. A line that cannot be parsed gets an error reply and reading goes on.
 */
#include "quillbridge/mcp_server.h"

#include "quillbridge/line_reader.h"
#include "quillbridge/protocol_output.h"

namespace cedar {
namespace {

constexpr int64_t kParseError = -32700;
constexpr int64_t kMethodNotFound = -32601;
constexpr int64_t kInvalidParams = -32602;
constexpr const char* kDefaultProtocolVersion = "2025-06-18";

// The text of `member` in `object` when `object` is an object holding it as a string.
std::string string_member(const Json& object, const char* member) {
    // A missing member, a member of another type and an empty string all give empty text, so
    // callers cannot tell them apart: `"method":7` ends as an unknown method with an empty name.
    if (!object.is_object()) return {};
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

Json initialize_result(const McpServer& server, const Json& params) {
    // Whatever string the client sends is echoed without a check; the default serves when none
    // came as a string, as with the number 20250618.
    Json version = kDefaultProtocolVersion;
    if (params.is_object()) {
        auto it = params.find("protocolVersion");
        if (it != params.end() && it->is_string()) version = *it;
    }
    return Json{
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"instructions", server.instructions},
        {"protocolVersion", std::move(version)},
        {"serverInfo", {{"name", server.name}, {"version", server.version}}},
    };
}

Json tools_list_result(const McpServer& server) {
    Json tools = Json::array();
    for (const ToolSpec& tool : server.tools) {
        tools.push_back(Json{{"description", tool.description},
                             {"inputSchema", tool.input_schema},
                             {"name", tool.name}});
    }
    return Json{{"tools", std::move(tools)}};
}

void call_tool(McpServer& server, ProtocolOutput out, const Json& id, const Json& params) {
    std::string name = string_member(params, "name");
    bool listed = false;
    // The handler is called only with names from this list, compared exactly, so "Echo" does not
    // match "echo".
    for (const ToolSpec& tool : server.tools) listed = listed || tool.name == name;
    if (!listed) return send_error(out, id, kInvalidParams, "unknown tool: " + name);

    // Absent arguments become an empty object, but an explicit null or an array is passed on as it
    // is, so the handler must cope with JSON of any type.
    Json arguments = Json::object();
    if (params.is_object()) {
        if (auto it = params.find("arguments"); it != params.end()) arguments = *it;
    }
    // A failing tool still gives a result, marked by isError; JSON-RPC errors are kept for
    // requests that never reach the handler.
    ToolOutcome outcome = server.handler(name, arguments);
    Json content = Json::array({Json{{"text", std::move(outcome.text)}, {"type", "text"}}});
    send_result(out, id, Json{{"content", std::move(content)}, {"isError", outcome.is_error}});
}

void answer_request(McpServer& server, ProtocolOutput out, const Json& request) {
    // The id is examined before the method, so a tools/call without one runs no tool.
    auto id_it = request.find("id");
    if (id_it == request.end() || id_it->is_null()) return;  // a notification
    const Json& id = *id_it;
    std::string method = string_member(request, "method");
    auto params_it = request.find("params");
    const Json params = params_it == request.end() ? Json() : *params_it;

    if (method == "initialize") return send_result(out, id, initialize_result(server, params));
    if (method == "tools/list") return send_result(out, id, tools_list_result(server));
    if (method == "tools/call") return call_tool(server, out, id, params);
    if (method == "ping") return send_result(out, id, Json::object());
    if (method == "prompts/list") return send_result(out, id, Json{{"prompts", Json::array()}});
    if (method == "resources/list") return send_result(out, id, Json{{"resources", Json::array()}});
    send_error(out, id, kMethodNotFound, "method not found: " + method);
}

void answer_line(McpServer& server, ProtocolOutput out, std::string_view line) {
    auto message = parse_json(line);
    // The request's id is unknown when parsing fails, so the reply carries null.
    if (!message) return send_error(out, Json(), kParseError, "parse error: " + message.error().message());
    // Arrays (batches) and bare values get no reply.
    if (message->is_object()) answer_request(server, out, *message);
}

}  // namespace

void run_server(McpServer server, ProtocolStreams streams) {
    LineReader reader(streams.input_fd);
    ProtocolOutput out{streams.output_fd};
    while (auto line = reader.next_line()) {
        if (is_blank_line(*line)) continue;
        answer_line(server, out, *line);
    }
}

}  // namespace cedar
