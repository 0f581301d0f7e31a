#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmox::config {

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
    std::string_view package_name;
    std::string_view author;
};

struct LogicalSize {
    int width;
    int height;
};

struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    LogicalSize size;
    LogicalSize min_size;
};

struct BuildSettings {
    // Where the front-end build comes from, relative to this folder; the build embeds it.
    std::string_view frontend_dist;
    // The development server that development builds load instead of the embedded files;
    // absent from every other build.
    std::optional<std::string_view> dev_url;
    // Bundle icons, relative to the repository root, in bundle order.
    std::span<const std::string_view> icons;
};

struct Configuration {
    Identity identity;
    BuildSettings build;
    WindowConfig window;  // the one window
};

// The compiled configuration. Not validated: `build_configuration` is what the host uses.
const Configuration& compiled_configuration();

// The compiled configuration after `validate`; throws when a compiled value is invalid.
const Configuration& build_configuration();

// Throws std::invalid_argument naming the first invalid value (version text, development
// address, window sizes).
void validate(const Configuration& configuration);

bool is_semantic_version(std::string_view text);

// A development address is plain HTTP on a loopback host with an explicit port.
bool is_development_address(std::string_view url);

// The page's content security policy. `connect_sources` are the origins of the host's
// command channel; `script_hashes` ("sha256-..." values) allow the start-up scripts the
// host injects, since the policy forbids every other inline script.
std::string content_security_policy(std::span<const std::string> connect_sources,
                                    std::span<const std::string> script_hashes);

}  // namespace pelmox::config
