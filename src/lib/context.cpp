/*
 * Assembles the application context from the compiled configuration and embedded files, throwing
 * before the window opens when the configured page, or a PNG window icon, is not embedded. The
 * start address is the app page under the app's scheme, or the development server's page when one
 * is configured. The init scripts are the command bridge's, then each plugin's. Each script is
 * hashed so that the content security policy admits exactly those scripts.
 */
#include "context.hpp"

#include <stdexcept>

#include "app_scheme.hpp"
#include "bridge_script.hpp"
#include "script_hash.hpp"

namespace pelmox::host {

namespace {

void require_window_icons(const config::Configuration& configuration, const EmbeddedFileSet& icons) {
    for (const std::string_view icon : configuration.build.icons) {
        // Only icons whose path ends in ".png" (case-sensitive) are checked. The key gains a
        // leading slash because embedded paths begin with one.
        if (icon.ends_with(".png") && icons.find("/" + std::string(icon)) == nullptr) {
            throw std::invalid_argument("window icon not embedded: " + std::string(icon));
        }
    }
}

}  // namespace

AppContext build_context(const EmbeddedAssets& assets, std::span<const Plugin> plugins) {
    const config::Configuration& configuration = config::build_configuration();
    AppContext context{
        .configuration = &configuration,
        .frontend = EmbeddedFileSet(assets.frontend),
        .icons = EmbeddedFileSet(assets.icons),
        .app_origins = {std::string(app_origin)},
        .start_address = app_page_address(configuration.window.page),
        .call_token = new_call_token(),
        .init_scripts = {},
        .script_hashes = {},
        .content_security_policy = {},
    };
    if (context.frontend.find("/" + std::string(configuration.window.page)) == nullptr) {
        throw std::invalid_argument("page not embedded: " + std::string(configuration.window.page));
    }
    require_window_icons(configuration, context.icons);

    if (configuration.build.dev_url) {
        // Development builds show the development server's page instead.
        context.start_address = std::string(*configuration.build.dev_url) + std::string(configuration.window.page);
        context.app_origins.emplace_back(*configuration.build.dev_url);
    }
    // The shell's own command bridge first, so that the plugins' scripts may use it.
    context.init_scripts.push_back(command_bridge_script(context.call_token));
    for (const Plugin& plugin : plugins) {
        context.init_scripts.insert(context.init_scripts.end(), plugin.init_scripts.begin(), plugin.init_scripts.end());
    }
    // Hashes are taken only once every script is gathered, so script_hashes lines up index by
    // index with init_scripts.
    for (const std::string& script : context.init_scripts) {
        context.script_hashes.push_back(script_hash(script));
    }
    // The page's command channel is its own origin under the app's scheme.
    const std::vector<std::string> connect_sources{std::string(app_origin)};
    context.content_security_policy = config::content_security_policy(connect_sources, context.script_hashes);
    return context;
}

}  // namespace pelmox::host
