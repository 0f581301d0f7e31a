#pragma once

#include <span>
#include <string>
#include <vector>

#include "embedded_files.hpp"
#include "pelmox/app_config.hpp"
#include "plugin.hpp"

namespace pelmox::host {

// What the build compiled in: the front-end build and the window icons.
struct EmbeddedAssets {
    std::span<const EmbeddedFile> frontend;
    std::span<const EmbeddedFile> icons;
};

// Everything the window needs, complete before it opens.
struct AppContext {
    const config::Configuration* configuration;
    EmbeddedFileSet frontend;
    EmbeddedFileSet icons;  // keyed "/" + the configured icon path
    std::vector<std::string> app_origins;
    std::string start_address;
    std::string call_token;                 // made afresh at each start, see bridge_script.hpp
    std::vector<std::string> init_scripts;  // the command bridge's, then the plugins' in order
    std::vector<std::string> script_hashes;
    std::string content_security_policy;
};

// Builds and checks the application context. Throws when a compiled value is invalid: the
// configuration, a file listed twice, a missing page or window icon.
AppContext build_context(const EmbeddedAssets& assets, std::span<const Plugin> plugins);

}  // namespace pelmox::host
