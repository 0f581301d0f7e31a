/*
 * Holds the fixed catalogue of plugin commands and the shorter list of full command names this
 * host actually serves. The catalogue groups each plugin's command names and marks whether the
 * plugin is a shell built-in. A set built from the catalogue on first use answers whether a full
 * name is registered, and a linear search of the served list answers whether a name may get a
 * handler. The router uses the first check to tell unknown names from known ones, and the second
 * to limit which handlers serve may install.
 */
#include "pelmox/router/plugin_commands.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "pelmox/permissions.hpp"

namespace pelmox::router {

namespace {

// Shell built-ins: queries, the granted toggles, and the commands that create, change, show,
// hide or close windows, web views, menus and tray icons or end the application.
constexpr std::string_view app_commands[] = {
    "version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
    "supports_multiple_windows", "default_window_icon", "app_show", "app_hide", "set_app_theme", "exit", "restart",
};
constexpr std::string_view event_commands[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view image_commands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view menu_commands[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
    "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon",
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
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "create_webview",
    "create_webview_window", "webview_close", "set_webview_size", "set_webview_position", "set_webview_focus",
    "set_webview_zoom", "webview_show", "webview_hide", "reparent", "print", "clear_all_browsing_data",
};
constexpr std::string_view window_commands[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
    "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
    "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize", "create", "close",
    "destroy", "center", "show", "hide", "minimize", "unminimize", "maximize", "unmaximize", "toggle_maximize",
    "set_focus", "set_size", "set_min_size", "set_max_size", "set_position", "set_title", "set_fullscreen",
    "set_decorations", "set_resizable", "set_always_on_top", "set_enabled", "set_icon", "set_skip_taskbar",
    "set_theme", "start_dragging", "request_user_attention",
};

// The five plugins.
constexpr std::string_view http_commands[] = {
    "fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body",
};
constexpr std::string_view dialog_commands[] = {"open", "save", "message", "ask", "confirm"};
constexpr std::string_view fs_commands[] = {
    "create", "open", "copy_file", "mkdir", "read_dir", "read", "read_file", "read_text_file",
    "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek", "stat", "lstat", "fstat",
    "truncate", "ftruncate", "write", "write_file", "write_text_file", "exists", "size", "watch", "unwatch",
};
constexpr std::string_view os_commands[] = {
    "platform", "version", "os_type", "family", "arch", "exe_extension", "locale", "hostname",
};
// The key-store plugin's commands, filed in the catalogue under the plugin name sealed-coffret.
constexpr std::string_view key_store_commands[] = {
    "get_item", "set_item", "delete_item", "lock_status", "lock_keystore", "set_lock_password",
    "change_lock_password", "remove_lock_password", "unlock_with_password",
};

// Each entry gives the plugin name, whether it is a shell built-in (true) or one of the five
// plugins (false), and its command list. plugin_commands() returns the entries in this order, and
// a test compares the non-built-in names in that order.
constexpr PluginCommands all_plugins[] = {
    {"app", true, app_commands},
    {"event", true, event_commands},
    {"image", true, image_commands},
    {"menu", true, menu_commands},
    {"path", true, path_commands},
    {"resources", true, resources_commands},
    {"tray", true, tray_commands},
    {"webview", true, webview_commands},
    {"window", true, window_commands},
    {"http", false, http_commands},
    {"dialog", false, dialog_commands},
    {"fs", false, fs_commands},
    {"os", false, os_commands},
    {"sealed-coffret", false, key_store_commands},
};

// Full names in the plugin:<plugin>|<command> form that Router::serve and the tests compare
// against. Only these may get a handler, so any other registered command, even a granted one, is
// answered as not found.
constexpr std::string_view served[] = {
    "plugin:http|fetch",
    "plugin:http|fetch_send",
    "plugin:http|fetch_read_body",
    "plugin:http|fetch_cancel",
    "plugin:http|fetch_cancel_body",
    "plugin:dialog|save",
    "plugin:fs|write_file",
    "plugin:fs|write",
    "plugin:fs|open",
    "plugin:fs|mkdir",
    "plugin:os|platform",
    "plugin:sealed-coffret|get_item",
    "plugin:sealed-coffret|set_item",
    "plugin:sealed-coffret|delete_item",
};

// A function-local static, so the set is built once, even if several threads make the first call,
// and only after the constexpr tables it reads exist. std::less<> lets contains() take a
// string_view without building a std::string.
const std::set<std::string, std::less<>>& registered_names() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> all;
        for (const PluginCommands& plugin : all_plugins) {
            for (const std::string_view command : plugin.commands) {
                // A repeated full name collapses in the set, so the set can hold fewer names than
                // the tables list.
                all.insert(config::command_name(plugin.plugin, command));
            }
        }
        return all;
    }();
    return names;
}

}  // namespace

std::span<const PluginCommands> plugin_commands() { return all_plugins; }

// Exact, case-sensitive match on the full name, so a plugin name in capitals or a name with a
// trailing space is not registered.
bool is_registered_command(std::string_view command) { return registered_names().contains(command); }

std::span<const std::string_view> served_commands() { return served; }

// A linear search over fourteen entries, which is small enough that no set is needed.
bool is_served_command(std::string_view command) { return std::ranges::find(served, command) != std::end(served); }

}  // namespace pelmox::router
