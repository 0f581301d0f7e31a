/*
 * Builds the fixed table of host commands the page may call and answers lookups against it.
 * grant_groups pairs each command list with its plugin name and command scope; compiled_grants
 * expands the groups into one Grant per command, all for the app's own pages in the configured
 * window. PermissionTable indexes the grants by full command name and refuses duplicates, and
 * check turns a matching grant into a Permit, adding the plugin-wide scope from plugin_scope.
 */
#include "pelmox/permissions.hpp"

#include <algorithm>
#include <stdexcept>

#include "pelmox/app_config.hpp"

namespace pelmox::config {

namespace {

// The granted commands of one plugin or shell built-in, with the scope each one carries.
struct GrantGroup {
    // The plugin part of every command name in the group.
    std::string_view plugin;
    // Views one of the constexpr arrays below, which live for the whole run.
    std::span<const std::string_view> commands;
    // Applied alike to every command of the group.
    CommandScope scope;
};

// Shell built-ins: their default sets (queries, plus the internal maximize and developer-tools
// toggles). The page calls none of them.
constexpr std::string_view app_commands[] = {
    "version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
    "supports_multiple_windows",
};
constexpr std::string_view event_commands[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view image_commands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
// Names such as "new" recur across groups; command_name's plugin prefix keeps the full names
// distinct.
constexpr std::string_view menu_commands[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
    "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
    "set_checked", "set_icon",
};
constexpr std::string_view path_commands[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view tray_commands[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click",
};
constexpr std::string_view webview_commands[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};
constexpr std::string_view window_commands[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
    "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
    "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize",
};

// The five plugins: single permissions, and the web-request plugin's default set.
constexpr std::string_view dialog_commands[] = {"save"};
// The one plugin that plugin_scope gives file_scope.
constexpr std::string_view fs_commands[] = {"mkdir", "open", "write", "write_file"};
// The only group whose grants carry url_allow_list.
constexpr std::string_view http_commands[] = {
    "fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body",
};
constexpr std::string_view os_commands[] = {"platform"};
constexpr std::string_view key_store_commands[] = {"get_item", "set_item", "delete_item"};

// This order sets the order of grants_; lookups go by name, so it shows only through grants().
constexpr GrantGroup grant_groups[] = {
    {"app", app_commands, CommandScope::none},
    {"event", event_commands, CommandScope::none},
    {"image", image_commands, CommandScope::none},
    {"menu", menu_commands, CommandScope::none},
    {"path", path_commands, CommandScope::none},
    {"resources", resources_commands, CommandScope::none},
    {"tray", tray_commands, CommandScope::none},
    {"webview", webview_commands, CommandScope::none},
    {"window", window_commands, CommandScope::none},
    {"dialog", dialog_commands, CommandScope::none},
    {"fs", fs_commands, CommandScope::none},
    {"http", http_commands, CommandScope::url_allow_list},
    {"os", os_commands, CommandScope::none},
    {"sealed-coffret", key_store_commands, CommandScope::none},
};

// Chosen by plugin name alone, so every fs command carries the file scope whatever its grant says.
PluginScope plugin_scope(std::string_view plugin) {
    return plugin == "fs" ? PluginScope::file_scope : PluginScope::none;
}

std::vector<Grant> compiled_grants() {
    // Read from compiled_configuration, so no validation runs here; every grant gets this one
    // label.
    const std::string window(compiled_configuration().window.label);
    std::vector<Grant> grants;
    for (const GrantGroup& group : grant_groups) {
        for (const std::string_view command : group.commands) {
            // Example: plugin "fs" and command "write" give "plugin:fs|write".
            grants.push_back({
                .command = command_name(group.plugin, command),
                .plugin = std::string(group.plugin),
                .context = PageContext::local,
                .window = window,
                .scope = group.scope,
            });
        }
    }
    return grants;
}

}  // namespace

std::string command_name(std::string_view plugin, std::string_view command) {
    std::string name = "plugin:";
    name += plugin;
    name += '|';
    name += command;
    return name;
}

// Example: image and menu both list "new", but "plugin:image|new" and "plugin:menu|new" differ, so
// nothing throws; one command listed twice in a group would throw.
PermissionTable::PermissionTable(std::vector<Grant> grants) : grants_(std::move(grants)) {
    for (std::size_t index = 0; index < grants_.size(); ++index) {
        if (!by_command_.emplace(grants_[index].command, index).second) {
            throw std::invalid_argument("command granted twice: " + grants_[index].command);
        }
    }
}

std::optional<Permit> PermissionTable::check(std::string_view window, PageContext context,
                                             std::string_view command) const {
    // std::less<> lets the map look up a string_view without building a std::string.
    const auto found = by_command_.find(command);
    if (found == by_command_.end()) {
        return std::nullopt;
    }
    // The map holds indexes into grants_, which never changes after construction, so they stay
    // valid.
    const Grant& grant = grants_[found->second];
    // Window patterns are plain labels: the table holds no wildcard.
    if (grant.context != context || grant.window != window) {
        return std::nullopt;
    }
    // The command scope comes from the grant, the plugin scope from the grant's plugin name.
    return Permit{.command_scope = grant.scope, .plugin_scope = plugin_scope(grant.plugin)};
}

bool PermissionTable::grants_any(std::string_view window, PageContext context) const {
    // Scans every grant and ignores the command, so it answers only whether this window and
    // context have any grant at all.
    return std::ranges::any_of(grants_, [&](const Grant& grant) {
        return grant.context == context && grant.window == window;
    });
}

const PermissionTable& permission_table() {
    // Built on first call; a duplicate throws out of this call, and the next call tries the
    // construction again.
    static const PermissionTable table(compiled_grants());
    return table;
}

}  // namespace pelmox::config
