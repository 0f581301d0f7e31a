#pragma once

#include <span>
#include <string_view>

namespace pelmox::router {

// Every command name a plugin or shell built-in registers, granted or not. A registered but
// ungranted command is refused as not allowed; a name outside these lists is not found.
struct PluginCommands {
    std::string_view plugin;
    bool built_in;  // a shell built-in rather than one of the five plugins
    std::span<const std::string_view> commands;
};

// The shell built-ins, then the five plugins in their order of registration: web requests,
// dialog, file system, OS information, key store.
std::span<const PluginCommands> plugin_commands();

bool is_registered_command(std::string_view command);

// The only commands this host answers, by full name: those the page calls, and the platform
// query. Every other command, granted or not, is never implemented, so it cannot be reached
// even if the table grants it.
std::span<const std::string_view> served_commands();

bool is_served_command(std::string_view command);

}  // namespace pelmox::router
