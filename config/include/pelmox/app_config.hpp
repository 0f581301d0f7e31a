#pragma once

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

const Identity& identity();
const WindowConfig& main_window();

// The page's content security policy. `connect_sources` are the origins of the host's
// command channel; `script_hashes` ("sha256-..." values) allow the start-up scripts the
// host injects, since the policy forbids every other inline script.
std::string content_security_policy(std::span<const std::string> connect_sources,
                                    std::span<const std::string> script_hashes);

}  // namespace pelmox::config
