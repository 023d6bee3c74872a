#pragma once
// Registering the MCP server program with Claude Desktop, from the Settings dialog:
// mcp_info reports what the dialog shows, mcp_add_claude writes the server's entry into
// Claude Desktop's configuration and mcp_remove_claude takes it out. No process is ever
// started.

#include <filesystem>
#include <optional>

#include "common/error.h"
#include "common/json.h"
#include "desktop/webview/app_handle.h"
#include "desktop/webview/invocation.h"

namespace cedar {

struct McpLocations {
    std::optional<std::filesystem::path> server;  // the program, when it is there
    std::optional<std::filesystem::path> config;  // Claude Desktop's configuration file
};

// Beside the running program, and under the user's roaming data base.
McpLocations mcp_locations();

// {exe, claudeInstalled, claudeConfigured, snippet}
OrderedJson mcp_info_at(const McpLocations& at);
Result<void> add_to_claude(const McpLocations& at);
// Writes only when the entry is there to be removed.
Result<void> remove_from_claude(const McpLocations& at);

Result<OrderedJson> mcp_info(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> mcp_add_claude(const webview::CallArgs& args, const webview::AppHandle& app);
Result<OrderedJson> mcp_remove_claude(const webview::CallArgs& args, const webview::AppHandle& app);

}  // namespace cedar
