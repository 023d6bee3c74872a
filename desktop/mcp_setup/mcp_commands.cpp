#include "desktop/mcp_setup/mcp_commands.h"

#include "common/utf8.h"
#include "desktop/mcp_setup/claude_config.h"
#include "platform/files.h"

namespace cedar {
namespace {

constexpr const char* kClaudeDownloadPage = "https://claude.ai/download";

// Claude Desktop's folder lives in the roaming base here; the texts name that folder the
// way a person finds it.
constexpr const char* kNoConfigBase = "cannot resolve $XDG_CONFIG_HOME or ~/.config";

// `config` is the configuration file: its grandparent is the folder the Claude folder
// should be in.
std::string not_installed_text(const std::filesystem::path& config) {
    return "Claude Desktop does not seem to be installed (no Claude folder in " +
           path_to_text(config.parent_path().parent_path()) + "). Install it from " + kClaudeDownloadPage +
           ", or use the config snippet with another MCP client.";
}

bool claude_installed(const std::optional<std::filesystem::path>& config) {
    if (!config) return false;
    auto folder = file_metadata(config->parent_path());
    return folder && folder->is_dir;
}

// The configuration's servers object, when the file holds one.
Json* servers_of(ClaudeConfig& config) {
    if (config.kind != ClaudeConfig::Kind::value || !config.value.is_object()) return nullptr;
    auto found = config.value.find("mcpServers");
    if (found == config.value.end() || !found->is_object()) return nullptr;
    return &*found;
}

// The whole document as the configuration's writer lays it out: two-space indent, keys
// sorted, no final newline. The user sees the system's own words for a failed write.
Result<void> write_config(const std::filesystem::path& path, const Json& config) {
    auto written = write_file_atomic(path, write_json_pretty(config));
    if (!written) return fail(written.error().chain().back());
    return {};
}

// The document to add the entry to: a missing file starts empty, anything but an object
// is left alone.
Result<Json> config_to_extend(const std::filesystem::path& path) {
    ClaudeConfig config = read_claude_config(path);
    if (config.kind == ClaudeConfig::Kind::missing) return Json::object();
    if (config.kind == ClaudeConfig::Kind::unusable || !config.value.is_object()) {
        return fail("claude_desktop_config.json is not a JSON object; not touching it");
    }
    return std::move(config.value);
}

}  // namespace

McpLocations mcp_locations() { return {mcp_server_exe_path(), claude_config_path()}; }

OrderedJson mcp_info_at(const McpLocations& at) {
    ClaudeConfig config = read_claude_config(at.config);
    Json* servers = servers_of(config);
    OrderedJson info;
    info["exe"] = at.server ? OrderedJson(path_to_text(*at.server)) : OrderedJson();
    info["claudeInstalled"] = claude_installed(at.config);
    info["claudeConfigured"] = servers != nullptr && servers->contains(kServerEntry);
    info["snippet"] = at.server ? OrderedJson(config_snippet(*at.server)) : OrderedJson();
    return info;
}

Result<void> add_to_claude(const McpLocations& at) {
    if (!at.server) {
        return fail(std::string(kServerProgram) + " was not found next to the app. Reinstalling fixes this.");
    }
    if (!at.config) return fail(kNoConfigBase);
    if (!claude_installed(at.config)) return fail(not_installed_text(*at.config));
    Json config = TRY(config_to_extend(*at.config));
    if (!config.contains("mcpServers")) config["mcpServers"] = Json::object();
    Json& servers = config["mcpServers"];
    if (!servers.is_object()) return fail("the mcpServers entry in claude_desktop_config.json is not an object");
    Json entry;
    entry["command"] = path_to_text(*at.server);
    servers[kServerEntry] = std::move(entry);
    return write_config(*at.config, config);
}

Result<void> remove_from_claude(const McpLocations& at) {
    if (!at.config) return fail(kNoConfigBase);
    ClaudeConfig config = read_claude_config(at.config);
    Json* servers = servers_of(config);
    if (servers == nullptr || !servers->contains(kServerEntry)) return {};
    servers->erase(kServerEntry);
    return write_config(*at.config, config.value);
}

Result<OrderedJson> mcp_info(const webview::CallArgs&, const webview::AppHandle&) { return mcp_info_at(mcp_locations()); }

Result<OrderedJson> mcp_add_claude(const webview::CallArgs&, const webview::AppHandle&) {
    TRY(add_to_claude(mcp_locations()));
    return OrderedJson();
}

Result<OrderedJson> mcp_remove_claude(const webview::CallArgs&, const webview::AppHandle&) {
    TRY(remove_from_claude(mcp_locations()));
    return OrderedJson();
}

}  // namespace cedar
