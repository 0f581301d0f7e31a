/*
 * Pins down the permission table: how many commands it grants per plugin, that each grant belongs
 * to the main window on local pages, which commands check accepts or refuses, and which scopes a
 * permit carries. check gives an optional permit, so a refusal is an empty result, and the
 * PermissionTable constructor rejects a duplicate command with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelmox/permissions.hpp"

using namespace pelmox::config;

// Each command must also begin with "plugin:", its own plugin name and a bar, which rfind at
// position 0 tests as a prefix; the per-plugin counts sum to 106.
TEST(PermissionTable, Grants106CommandsWithTheCountsOfEachPlugin) {
    const auto& grants = permission_table().grants();
    EXPECT_EQ(grants.size(), 106u);

    std::map<std::string, int> per_plugin;
    for (const Grant& grant : grants) {
        ++per_plugin[grant.plugin];
        EXPECT_EQ(grant.command.rfind("plugin:" + grant.plugin + "|", 0), 0u) << grant.command;
    }
    const std::map<std::string, int> expected{
        {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8}, {"resources", 1}, {"tray", 12},
        {"webview", 4}, {"window", 28}, {"dialog", 1}, {"fs", 4}, {"http", 5}, {"os", 1}, {"sealed-coffret", 3},
    };
    EXPECT_EQ(per_plugin, expected);
}

TEST(PermissionTable, GrantsEveryCommandToTheMainWindowOnTheAppsOwnPagesOnly) {
    for (const Grant& grant : permission_table().grants()) {
        EXPECT_EQ(grant.window, "main") << grant.command;
        EXPECT_EQ(grant.context, PageContext::local) << grant.command;
    }
}

// Ten commands the page calls plus plugin:os|platform make eleven strings in all.
TEST(PermissionTable, GrantsTheTenCommandsThePageCallsAndThePlatformQuery) {
    for (const char* command :
         {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
          "plugin:http|fetch_cancel_body", "plugin:dialog|save", "plugin:fs|write_file",
          "plugin:sealed-coffret|get_item", "plugin:sealed-coffret|set_item", "plugin:sealed-coffret|delete_item",
          "plugin:os|platform"}) {
        EXPECT_TRUE(permission_table().check("main", PageContext::local, command)) << command;
    }
}

// Matching is exact: a trailing space, a capitalised prefix or plugin name, an unknown plugin and
// the empty string are refused, as are ungranted commands of granted plugins.
TEST(PermissionTable, RefusesWhatItDoesNotGrant) {
    for (const char* command :
         {"plugin:dialog|message", "plugin:dialog|open", "plugin:fs|read_file", "plugin:fs|remove",
          "plugin:os|hostname", "plugin:sealed-coffret|lock_status", "plugin:sealed-coffret|unlock_with_password",
          "plugin:window|close", "plugin:window|set_size", "plugin:webview|create_webview_window",
          "plugin:pelmox|anything", "plugin:dialog|save ", "PLUGIN:dialog|save", "plugin:Dialog|save", ""}) {
        EXPECT_FALSE(permission_table().check("main", PageContext::local, command)) << command;
    }
}

// Window labels compare case-sensitively, and grants_any answers whether any grant exists for a
// window and page context pair.
TEST(PermissionTable, RefusesAnotherWindowOrAnotherOrigin) {
    const auto& table = permission_table();
    EXPECT_FALSE(table.check("settings", PageContext::local, "plugin:dialog|save"));
    EXPECT_FALSE(table.check("Main", PageContext::local, "plugin:dialog|save"));
    EXPECT_FALSE(table.check("", PageContext::local, "plugin:dialog|save"));
    EXPECT_FALSE(table.check("main", PageContext::remote, "plugin:dialog|save"));

    EXPECT_TRUE(table.grants_any("main", PageContext::local));
    EXPECT_FALSE(table.grants_any("main", PageContext::remote));
    EXPECT_FALSE(table.grants_any("settings", PageContext::local));
}

// Each granted command goes through check itself; only http commands carry the URL allow list as
// command scope, and only fs commands carry the file scope as plugin scope.
TEST(PermissionTable, AttachesTheUrlAllowListToWebRequestsAndTheFileScopeToFileCommands) {
    const auto& table = permission_table();
    for (const Grant& grant : table.grants()) {
        const auto permit = table.check("main", PageContext::local, grant.command);
        ASSERT_TRUE(permit) << grant.command;
        EXPECT_EQ(permit->command_scope,
                  grant.plugin == "http" ? CommandScope::url_allow_list : CommandScope::none)
            << grant.command;
        EXPECT_EQ(permit->plugin_scope, grant.plugin == "fs" ? PluginScope::file_scope : PluginScope::none)
            << grant.command;
    }
}

// The same grant given twice is enough for the constructor to refuse the list.
TEST(PermissionTable, RejectsAGrantListThatNamesACommandTwice) {
    const Grant grant{.command = "plugin:os|platform",
                      .plugin = "os",
                      .context = PageContext::local,
                      .window = "main",
                      .scope = CommandScope::none};
    EXPECT_THROW(PermissionTable({grant, grant}), std::invalid_argument);
}

TEST(CommandName, JoinsPluginAndCommand) {
    EXPECT_EQ(command_name("sealed-coffret", "get_item"), "plugin:sealed-coffret|get_item");
}
