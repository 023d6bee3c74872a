#pragma once
// Access control of the commands a page sends: which plugin commands a caller may use,
// with which scope, and which addresses the opener may open. Plain data and pure
// functions, so the whole decision is tested without a window.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace cedar::webview {

// Entries whose meaning belongs to the plugin that receives them.
struct ScopeLists {
    std::vector<Json> allow_entries;
    std::vector<Json> deny_entries;
};

// One grant (or refusal) of one command. It applies to a caller from its origin whose
// window label matches a window pattern or whose webview label matches a webview pattern.
struct CommandGrant {
    // true: the app's own compiled-in page; false: a remote page. Remote pages are not
    // told apart by address because no program here grants them anything.
    bool app_origin = true;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    // A key of AccessTable::scopes_by_number whose lists the command receives.
    std::optional<uint64_t> scope_number;
};

struct AccessTable {
    std::map<std::string, std::vector<CommandGrant>> grants;    // by full command name
    std::map<std::string, std::vector<CommandGrant>> refusals;  // win over grants
    std::map<uint64_t, ScopeLists> scopes_by_number;
    std::map<std::string, ScopeLists> plugin_scopes;  // by family, for all its commands
    // When false, the program's own commands from the app's page skip the table.
    bool own_commands_listed = false;
};

// The capability of window `main`: the core families' default commands, the dialogs,
// writing an image to the clipboard, and opening addresses on the vendor's site.
// `site_base` is scheme and host, without a trailing "/".
AccessTable build_main_window_access(std::string_view site_base);

struct Caller {
    bool app_origin = true;
    std::string_view window_label;
    std::string_view webview_label;
};

struct Decision {
    enum class Route { plugin, own_command };
    Route route = Route::own_command;
    const ScopeLists* scope = nullptr;         // the applying grant's scope, if any
    const ScopeLists* plugin_scope = nullptr;  // the plugin's scope for all its commands, if any
};

// Decides one request. `command` is either "plugin:{family}|{command}" or one of the
// program's own names. A refusal's message is "Command {command} not allowed by ACL".
// The scopes point into `table`.
Result<Decision> decide(const AccessTable& table, std::string_view command, const Caller& caller);

// Tests an address against the opener's scope: entries are objects with a `url`
// pattern and an optional `app` (the program to open it with). `program` is the one
// the request names, if any. Refusal: "Not allowed to open url {url}".
Result<void> check_open_url(const ScopeLists& scope, std::string_view url,
                            std::optional<std::string_view> program = std::nullopt);

// Whole-text, case-sensitive match in which '*' stands for any run of characters,
// '/' included; every other character stands for itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace cedar::webview
