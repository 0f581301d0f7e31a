/*
 * Registers the key-store plugin's commands with the router, taking their names from the generated
 * plugin command list. Each handler forwards the call's JSON payload to the plugin and turns the
 * plugin's result into a router reply or a Failure.
 */
#include "key_store_commands.hpp"

#include <string>
#include <variant>

#include "pelmox/router/plugin_commands.hpp"

namespace pelmox::host {

void serve_key_store_commands(router::Router& router, sealed_coffret::Plugin& key_store) {
    for (const router::PluginCommands& plugin : router::plugin_commands()) {
        // Only this plugin's entry is used.
        if (plugin.plugin != sealed_coffret::Plugin::name) {
            continue;
        }
        for (const std::string_view name : plugin.commands) {
            const std::string command = config::command_name(plugin.plugin, name);
            // A name is served only when both the router's served set and the plugin itself know
            // it. A name that only one of them knows is skipped without notice.
            if (!router::is_served_command(command) || !sealed_coffret::Plugin::has_command(name)) {
                continue;
            }
            // The handler holds the plugin by reference, so the plugin must outlive every call the
            // router may still make.
            router.serve(command, {.handler = [&key_store, name](router::Request request, router::Completion complete) {
                                       // The plugin runs the command on its own threads and answers there.
                                       key_store.invoke(name, std::get<router::Json>(std::move(request.payload)),
                                                        [complete](sealed_coffret::CommandResult result) {
                                                            // Success completes with the plugin's reply.
                                                            // Otherwise its error text becomes a Failure, which
                                                            // the command channel answers with its failure
                                                            // status.
                                                            if (result.ok) {
                                                                complete(std::move(result.reply));
                                                            } else {
                                                                complete(router::Failure{std::move(result.error)});
                                                            }
                                                        });
                                   }});
        }
    }
}

}  // namespace pelmox::host
