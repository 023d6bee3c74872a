/*
 * Tables of cases pin down the access rules: which page, window and webview may send which
 * command, and which addresses may be opened. The first tests share one table built for the main
 * window; later ones build small tables of their own to reach refusals, webview patterns, plugin
 * scopes and listed own commands, which the shared table leaves empty or off. Decisions are
 * checked for their route and for the very scope object they point to, and the wildcard matcher
 * under the patterns is tested by itself at the end.
 */
#include "desktop/webview/acl.h"

#include <gtest/gtest.h>

using namespace cedar;
using namespace cedar::webview;

namespace {

constexpr std::string_view kSite = "https://cedarlume.example";
// The first field says whether the app's own page is calling. An omitted webview label is empty,
// which suits grants that match by window alone.
constexpr Caller app_page(std::string_view window, std::string_view webview = "") { return {true, window, webview}; }
constexpr Caller kMainPage = app_page("main", "main");
constexpr Caller kForeignPage{false, "main", "main"};

const AccessTable& main_table() {
    // Built once and kept for the whole run, so the addresses of its scopes stay fixed and tests
    // can compare pointers into it.
    static const AccessTable table = build_main_window_access(kSite);
    return table;
}

std::string family_of(const std::string& name) {
    // In "plugin:app|framework_version" the bar is at index 10, so 10 - 7 = 3 characters from
    // index 7 give "app".
    return name.substr(7, name.find('|') - 7);  // after "plugin:"
}

}  // namespace

// Pins the whole grant table, so that a command added or dropped by accident shows up. The family
// counts below sum to the same 97, and tell which family changed when the total does not fit.
TEST(MainWindowAccess, GrantsNinetySevenCommandsToWindowMainOnly) {
    const AccessTable& table = main_table();
    ASSERT_EQ(table.grants.size(), 97u);
    EXPECT_TRUE(table.refusals.empty());
    EXPECT_TRUE(table.plugin_scopes.empty());
    // With this off, the program's own commands need no grant;
    // OwnCommandsFromTheAppPageReachTheDispatcher relies on it.
    EXPECT_FALSE(table.own_commands_listed);

    std::map<std::string, int> per_family;
    for (const auto& [name, grants] : table.grants) {
        SCOPED_TRACE(name);
        // Stops here on an empty list, since front() below needs an element.
        ASSERT_EQ(grants.size(), 1u);
        const CommandGrant& grant = grants.front();
        EXPECT_TRUE(grant.app_origin);
        EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"});
        EXPECT_TRUE(grant.webview_patterns.empty());
        // Opening an address is the one command tied to a numbered scope; a number on another
        // grant, or none here, fails.
        EXPECT_EQ(grant.scope_number, name == "plugin:opener|open_url" ? std::optional<uint64_t>(1) : std::nullopt);
        ++per_family[family_of(name)];
    }
    const std::map<std::string, int> expected = {
        {"app", 8},  {"clipboard-manager", 1}, {"dialog", 3}, {"event", 4},    {"image", 5},   {"menu", 22},
        {"opener", 1}, {"path", 8},            {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_family, expected);
    // Counts alone would miss one name swapped for another in the same family, so this one is
    // checked by name.
    EXPECT_TRUE(table.grants.contains("plugin:app|framework_version"));
}

TEST(MainWindowAccess, SiteScopeAllowsBaseSubtreeThenBase) {
    const AccessTable& table = main_table();
    ASSERT_EQ(table.scopes_by_number.size(), 1u);
    const ScopeLists& scope = table.scopes_by_number.at(1);
    const std::string base(kSite);
    EXPECT_EQ(scope.allow_entries, (std::vector<Json>{Json::object({{"url", base + "/*"}}), Json::object({{"url", base}})}));
    EXPECT_TRUE(scope.deny_entries.empty());
}

TEST(MainWindowAccess, EveryGrantedCommandPassesFromMainPage) {
    const AccessTable& table = main_table();
    for (const auto& [name, grants] : table.grants) {
        SCOPED_TRACE(name);
        auto decision = decide(table, name, kMainPage);
        ASSERT_TRUE(decision.has_value()) << decision.error().message();
        EXPECT_EQ(decision->route, Decision::Route::plugin);
        // Compares addresses, not contents: the decision points into the table, which must
        // therefore outlive it.
        EXPECT_EQ(decision->scope, name == "plugin:opener|open_url" ? &table.scopes_by_number.at(1) : nullptr);
        EXPECT_EQ(decision->plugin_scope, nullptr);
    }
}

TEST(MainWindowAccess, OwnCommandsFromTheAppPageReachTheDispatcher) {
    // Not in the table, and never sent by the page: still the program's to answer.
    for (std::string_view command : {"model_status", "get_status", "set_onboarded"}) {
        // The window label plays no part here: "other" has no grant, yet its own commands pass
        // because the page is the app's.
        for (std::string_view window : {"main", "other"}) {
            auto decision = decide(main_table(), command, app_page(window));
            ASSERT_TRUE(decision.has_value()) << command;
            EXPECT_EQ(decision->route, Decision::Route::own_command);
            EXPECT_EQ(decision->scope, nullptr);
        }
    }
}

// One condition is broken at a time: a command without a grant, a plugin name without a command, a
// window label that differs (even by case alone), or a foreign page. The "settings" case has
// webview "main", showing that a webview label does not stand in for the window's. Own commands
// need no grant, but still need the app's page.
TEST(MainWindowAccess, RefusesUngrantedCommandsOtherWindowsAndForeignPages) {
    struct Case {
        std::string_view command;
        Caller caller;
    };
    const Case cases[] = {
        {"plugin:window|close", kMainPage},
        {"plugin:window|set_title", kMainPage},
        {"plugin:webview|create_webview", kMainPage},
        {"plugin:opener|open_path", kMainPage},
        {"plugin:opener|reveal_item_in_dir", kMainPage},
        {"plugin:clipboard-manager|read_text", kMainPage},
        {"plugin:dialog|confirm", kMainPage},
        {"plugin:dialog", kMainPage},
        {"plugin:dialog|open", app_page("settings", "main")},
        {"plugin:dialog|open", app_page("Main")},
        {"plugin:dialog|open", kForeignPage},
        {"plugin:opener|open_url", kForeignPage},
        {"get_status", kForeignPage},
        {"model_status", kForeignPage},
    };
    for (const auto& c : cases) {
        auto decision = decide(main_table(), c.command, c.caller);
        ASSERT_FALSE(decision.has_value()) << c.command;
        // The text is the same whichever condition failed, so the page learns only the command's
        // name.
        EXPECT_EQ(decision.error().message(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
}

TEST(OpenUrl, SiteScopeAdmitsTheSiteAndNothingElse) {
    const ScopeLists& scope = main_table().scopes_by_number.at(1);
    const std::string base(kSite);
    // What follows the slash is free, so "/?q" and "/@evil.com" pass as paths on the site.
    for (const std::string& url : {base, base + "/", base + "/pricing", base + "/docs/a/b?x=1&y=*#top",
                                   base + "/#frag", base + "/?q", base + "/@evil.com"}) {
        EXPECT_TRUE(check_open_url(scope, url).has_value()) << url;
    }
    // Addresses are compared as plain text, without normalizing: capitals in scheme or host, a
    // port or a stray space refuse them. Without the slash after the base, the rest could still
    // belong to the host: ".evil.com" extends it, and "@evil.com" turns the site's name into user
    // information.
    for (const std::string& url : {std::string("https://evil.com/"), std::string("https://CEDARLUME.example"),
                                   std::string("HTTPS://cedarlume.example/"), base + "x", base + ".evil.com",
                                   base + "?q", base + "#top", std::string("http://cedarlume.example/"),
                                   base + "@evil.com", base + ":8080/", " " + base, base + " ", std::string("")}) {
        auto checked = check_open_url(scope, url);
        ASSERT_FALSE(checked.has_value()) << url;
        EXPECT_EQ(checked.error().message(), "Not allowed to open url " + url);
    }
}

TEST(OpenUrl, ProgramEntriesAndDenyEntries) {
    // The last two allow entries are malformed on purpose: "app" holds true instead of a name, and
    // an array stands where an object belongs. They must be passed over without admitting their
    // addresses.
    const ScopeLists scope{
        .allow_entries = {Json::object({{"url", "https://a.example/*"}}),
                          Json::object({{"url", "https://b.example/*"}, {"app", "viewer"}}),
                          Json::object({{"url", "https://c.example/*"}, {"app", true}}),
                          Json::array({"https://d.example/*"})},
        .deny_entries = {Json::object({{"url", "https://a.example/private*"}}),
                         Json::object({{"url", "https://b.example/old*"}, {"app", "viewer"}})},
    };
    struct Case {
        std::string_view url;
        std::optional<std::string_view> program;
        bool admitted;
    };
    const Case cases[] = {
        {"https://a.example/x", std::nullopt, true},
        {"https://a.example/x", "viewer", false},      // the entry names no program
        {"https://b.example/x", "viewer", true},
        {"https://b.example/x", std::nullopt, false},  // the entry names a program
        {"https://b.example/x", "other", false},
        {"https://a.example/private/1", std::nullopt, false},
        {"https://b.example/old/1", "viewer", false},
        {"https://c.example/x", std::nullopt, false},  // malformed entries admit nothing
        {"https://d.example/x", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_open_url(scope, c.url, c.program).has_value(), c.admitted)
            << c.url << " with " << c.program.value_or("(none)");
    }
}

TEST(Decide, RefusalsWebviewPatternsPluginScopesAndListedOwnCommands) {
    // Matches by window label alone and carries no scope; the next grant matches by webview label
    // alone and carries scope 7. Either kind of pattern is enough, so the scope in the decision
    // shows which grant matched.
    const CommandGrant tools{true, {"tool-*"}, {}, std::nullopt};
    const CommandGrant preview{true, {}, {"preview"}, 7};
    AccessTable table;
    table.grants["plugin:fs|read"] = {tools, preview};
    table.grants["export"] = {tools};
    // "tool-untrusted" also fits the granted "tool-*", so this case passes only if refusals
    // outrank grants.
    table.refusals["plugin:fs|read"] = {CommandGrant{true, {"tool-untrusted"}, {}, std::nullopt}};
    // The entries are mere fillers: the cases compare the scope's address and never read its
    // contents.
    table.scopes_by_number[7] = ScopeLists{{"a"}, {}};
    table.plugin_scopes["fs"] = ScopeLists{{}, {"b"}};
    // The opposite of the main window's table: now "export" passes through its grant for "tool-2",
    // while "import", which has none, is refused even from the app's page.
    table.own_commands_listed = true;

    struct Case {
        std::string_view command;
        Caller caller;
        std::optional<Decision::Route> route;  // none: refused
        const ScopeLists* scope;
    };
    const Case cases[] = {
        {"plugin:fs|read", app_page("tool-1", "x"), Decision::Route::plugin, nullptr},
        {"plugin:fs|read", app_page("main", "preview"), Decision::Route::plugin, &table.scopes_by_number.at(7)},
        {"plugin:fs|read", app_page("tool-untrusted"), std::nullopt, nullptr},  // the refusal wins
        {"plugin:fs|read", Caller{false, "tool-1", ""}, std::nullopt, nullptr},
        {"export", app_page("tool-2"), Decision::Route::own_command, nullptr},
        {"import", app_page("tool-2"), std::nullopt, nullptr},  // listed own commands need a grant
        {"export", app_page("main"), std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.caller.window_label));
        auto decision = decide(table, c.command, c.caller);
        ASSERT_EQ(decision.has_value(), c.route.has_value());
        // A refused case ends here, as there is no decision to look into.
        if (!decision) continue;
        EXPECT_EQ(decision->route, *c.route);
        EXPECT_EQ(decision->scope, c.scope);
        // The family's scope comes from the plugin name, whichever grant matched, so it is
        // expected beside scope 7 as well as without it. "export" belongs to no plugin and gets
        // null.
        const ScopeLists* family = c.route == Decision::Route::plugin ? &table.plugin_scopes.at("fs") : nullptr;
        EXPECT_EQ(decision->plugin_scope, family);
    }
}

// The match covers the whole text, so "*.png" refuses "a.png.jpg". A star must be able to take
// more after a first try fails: for "a*b*c" on "abcbc", stopping at the first "c" leaves "bc"
// over, and only the last one completes the match. In "acb" no "c" follows the "b", so nothing
// helps.
TEST(WildcardMatch, StarIsAnyRunAndTheRestIsLiteral) {
    struct Case {
        std::string_view pattern, text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "", false},
        {"", "", true},
        {"*", "", true},
        {"*", "a/b/c", true},
        {"a*", "a", true},
        {"https://x/*", "https://x/a/b?c#d", true},
        {"https://x/*", "https://x", false},
        {"https://x/*", "https://x.evil/", false},
        {"*.png", "a.png.jpg", false},
        {"*b*b", "abxbb", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "acb", false},
        {"**", "x", true},
        {"?", "a", false},  // only '*' is special
        {"[a]", "[a]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
}
