#include "desktop/webview/acl.h"

#include <algorithm>

namespace cedar::webview {

// ---- Deciding a request ------------------------------------------------------------

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
    return std::ranges::any_of(patterns, [&](const std::string& p) { return wildcard_match(p, text); });
}

bool applies(const CommandGrant& grant, const Caller& caller) {
    return grant.app_origin == caller.app_origin &&
           (any_match(grant.webview_patterns, caller.webview_label) ||
            any_match(grant.window_patterns, caller.window_label));
}

const CommandGrant* applying(const std::map<std::string, std::vector<CommandGrant>>& list,
                             std::string_view command, const Caller& caller) {
    auto entry = list.find(std::string(command));
    if (entry == list.end()) return nullptr;
    auto grant = std::ranges::find_if(entry->second, [&](const CommandGrant& g) { return applies(g, caller); });
    return grant == entry->second.end() ? nullptr : &*grant;
}

const ScopeLists* grant_scope(const AccessTable& table, const CommandGrant& grant) {
    if (!grant.scope_number) return nullptr;
    auto entry = table.scopes_by_number.find(*grant.scope_number);
    return entry == table.scopes_by_number.end() ? nullptr : &entry->second;
}

const ScopeLists* family_scope(const AccessTable& table, std::string_view command) {
    std::string_view rest = command.substr(kPluginPrefix.size());
    auto entry = table.plugin_scopes.find(std::string(rest.substr(0, rest.find('|'))));
    return entry == table.plugin_scopes.end() ? nullptr : &entry->second;
}

}  // namespace

Result<Decision> decide(const AccessTable& table, std::string_view command, const Caller& caller) {
    const bool plugin = command.starts_with(kPluginPrefix);
    // The program's own page may call every own command unless the program chose to list them.
    if (!plugin && !table.own_commands_listed && caller.app_origin) return Decision{};

    const CommandGrant* grant =
        applying(table.refusals, command, caller) ? nullptr : applying(table.grants, command, caller);
    if (!grant) return fail("Command " + std::string(command) + " not allowed by ACL");
    if (!plugin) return Decision{};
    return Decision{Decision::Route::plugin, grant_scope(table, *grant), family_scope(table, command)};
}

// ---- The opener's address scope ----------------------------------------------------

namespace {

struct OpenerEntry {
    std::string_view url_pattern;
    std::optional<std::string_view> program;
};

// An entry of another shape than {"url": text, "app"?: text} matches nothing.
std::optional<OpenerEntry> read_entry(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    OpenerEntry read{url->get_ref<const std::string&>(), std::nullopt};
    if (auto app = entry.find("app"); app != entry.end()) {
        if (!app->is_string()) return std::nullopt;
        read.program = app->get_ref<const std::string&>();
    }
    return read;
}

}  // namespace

Result<void> check_open_url(const ScopeLists& scope, std::string_view url,
                            std::optional<std::string_view> program) {
    // A deny entry naming no program denies the address whatever program is asked for.
    auto denies = [&](const Json& json) {
        auto entry = read_entry(json);
        return entry && wildcard_match(entry->url_pattern, url) && (!entry->program || entry->program == program);
    };
    // An allow entry admits only requests naming the very program it names, or none.
    auto admits = [&](const Json& json) {
        auto entry = read_entry(json);
        return entry && wildcard_match(entry->url_pattern, url) && entry->program == program;
    };
    if (std::ranges::none_of(scope.deny_entries, denies) && std::ranges::any_of(scope.allow_entries, admits)) return {};
    return fail("Not allowed to open url " + std::string(url));
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Greedy scan that, on a mismatch, lets the last '*' swallow one more character.
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// ---- The capability of window `main` ------------------------------------------------

namespace {

constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
constexpr uint64_t kSiteScope = 1;

struct GrantedFamily {
    std::string_view family;
    std::vector<std::string_view> commands;
};

// The nine core families' default sets (reading state, events, menus, trays, paths),
// the dialog plugin's default set, and single commands of the opener and the clipboard.
// Nothing that changes a window, creates a webview, opens or reveals files, or reads
// the clipboard.
const GrantedFamily kMainWindowCommands[] = {
    {"app", {"bundle_type", "framework_version", "identifier", "name", "register_listener",
             "remove_listener", "supports_multiple_windows", "version"}},
    {"clipboard-manager", {"write_image"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"open_url"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
              "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

// The vendor's site and every address under it; "/*" alone would miss the bare base,
// and a bare "*" after the base would let "https://site.evil.com" through.
ScopeLists site_scope(std::string_view site_base) {
    const std::string base(site_base);
    ScopeLists scope;
    scope.allow_entries = {Json::object({{"url", base + "/*"}}), Json::object({{"url", base}})};
    return scope;
}

}  // namespace

AccessTable build_main_window_access(std::string_view site_base) {
    CommandGrant to_main;
    to_main.window_patterns = {std::string(kMainWindow)};
    AccessTable table;
    for (const auto& [family, commands] : kMainWindowCommands) {
        for (std::string_view command : commands) {
            table.grants[std::string(kPluginPrefix) + std::string(family) + "|" + std::string(command)] = {to_main};
        }
    }
    table.grants.at(std::string(kOpenUrl)).front().scope_number = kSiteScope;
    table.scopes_by_number[kSiteScope] = site_scope(site_base);
    return table;
}

}  // namespace cedar::webview
