/*
 * Finds the server program and Claude Desktop's configuration, builds the snippet a person can
 * paste, and reads the configuration that exists. A path that cannot be resolved is passed on as
 * nullopt, which read_claude_config accepts as missing. Nothing here writes to disk.
 */
#include "desktop/mcp_setup/claude_config.h"

#include "common/utf8.h"
#include "platform/app_dirs.h"
#include "platform/files.h"

namespace cedar {

std::optional<std::filesystem::path> server_program_in(const std::filesystem::path& folder) {
    auto path = folder / kServerProgram;
    auto metadata = file_metadata(path);
    if (!metadata || !metadata->is_file) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> mcp_server_exe_path() {
    auto folder = program_dir();
    if (!folder) return std::nullopt;
    return server_program_in(*folder);
}

std::optional<std::filesystem::path> claude_config_path() {
    auto base = roaming_data_base();
    if (!base) return std::nullopt;
    return *base / "Claude" / "claude_desktop_config.json";
}

std::string config_snippet(const std::filesystem::path& exe) {
    Json entry;
    entry["command"] = path_to_text(exe);
    Json servers;
    servers[kServerEntry] = std::move(entry);
    Json config;
    config["mcpServers"] = std::move(servers);
    return write_json_pretty(config);
}

// The kind decides what a caller may do: "missing" lets it start a new document, "unusable" makes
// it leave the file alone.
ClaudeConfig read_claude_config(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    auto metadata = file_metadata(*path);
    // A failed lookup does not count as a missing file. It goes on to the read, and if that fails
    // too the result is "unusable", so an unreadable file is not replaced by an empty one.
    if (metadata && !metadata->exists) return {};
    // An empty file holds nothing to keep; Claude Desktop may leave one behind.
    if (metadata && metadata->is_file && metadata->length == 0) return {};
    auto text = read_text_file(*path);
    if (!text) return {ClaudeConfig::Kind::unusable, {}};
    // Other programs' entries are written back as read, their numbers included.
    auto value = parse_json(*text, {.keep_number_text = true});
    if (!value) return {ClaudeConfig::Kind::unusable, {}};
    return {ClaudeConfig::Kind::value, std::move(*value)};
}

}  // namespace cedar
