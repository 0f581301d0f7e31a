#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox::config {

// Where the calling page comes from: the app's own pages (served by the host) or anywhere else.
enum class PageContext { local, remote };

// The scope a grant attaches to its command.
enum class CommandScope {
    none,
    url_allow_list,  // the web-request commands: only allow-listed URLs
};

// The scope a plugin applies to all of its commands.
enum class PluginScope {
    none,
    file_scope,  // the file-system commands: the application cache folder and saved-dialog picks
};

// One granted command.
struct Grant {
    std::string command;  // "plugin:" + plugin + "|" + command
    std::string plugin;
    PageContext context;
    std::string window;  // window-label pattern
    CommandScope scope;
};

// What a granted call runs with.
struct Permit {
    CommandScope command_scope;
    PluginScope plugin_scope;
};

// "plugin:" + plugin + "|" + command: how page scripts address a host command.
std::string command_name(std::string_view plugin, std::string_view command);

// Which host commands which pages may call. Nothing is denied explicitly: whatever has no
// grant is refused.
class PermissionTable {
public:
    explicit PermissionTable(std::vector<Grant> grants);

    // The permit of `command` for a page in `context` shown in the window labelled `window`,
    // or nothing when no grant matches.
    std::optional<Permit> check(std::string_view window, PageContext context, std::string_view command) const;

    // Whether any command at all is granted to such a page; a caller without a single grant
    // learns nothing about which commands exist.
    bool grants_any(std::string_view window, PageContext context) const;

    const std::vector<Grant>& grants() const { return grants_; }

private:
    std::vector<Grant> grants_;
    std::map<std::string, std::size_t, std::less<>> by_command_;
};

// The compiled table: 106 commands, all granted to the window `main` for the app's own pages.
const PermissionTable& permission_table();

}  // namespace pelmox::config
