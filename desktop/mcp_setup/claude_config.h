#pragma once
// Where the MCP server program and Claude Desktop's configuration lie, and how the
// configuration reads. Claude Desktop keeps its file in its folder "Claude" under the
// user's roaming data base ($XDG_CONFIG_HOME or ~/.config).

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace cedar {

inline constexpr const char* kServerProgram = "quillbridge";
inline constexpr const char* kServerEntry = "cedarlume-edit";

// `folder`/quillbridge when it is a regular file (links followed; a folder of that name
// does not count).
std::optional<std::filesystem::path> server_program_in(const std::filesystem::path& folder);
// The server program beside the running one.
std::optional<std::filesystem::path> mcp_server_exe_path();
// {roaming base}/Claude/claude_desktop_config.json; none when the base cannot be resolved.
std::optional<std::filesystem::path> claude_config_path();

// {"mcpServers": {"cedarlume-edit": {"command": exe}}}, pretty-printed, no final newline.
std::string config_snippet(const std::filesystem::path& exe);

struct ClaudeConfig {
    enum class Kind {
        missing,   // no path, no file, or an empty file
        unusable,  // unreadable, not UTF-8, or not JSON
        value,
    };
    Kind kind = Kind::missing;
    Json value;
};

ClaudeConfig read_claude_config(const std::optional<std::filesystem::path>& path);

}  // namespace cedar
