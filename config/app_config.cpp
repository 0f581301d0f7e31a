#include "pelmox/app_config.hpp"

namespace pelmox::config {

const Identity& identity() {
    static const Identity value{
        .product_name = "Pelmox",
        .version = "0.8.0",
        .identifier = "com.tobal.pelmox",
        .description = "A prompt-to-3D modeling studio",
        .package_name = "pelmox",
    };
    return value;
}

const WindowConfig& main_window() {
    static const WindowConfig value{
        .label = "main",
        .page = "index.html",
        .title = "Pelmox Studio",
        .size = {1320, 860},
        .min_size = {360, 600},
    };
    return value;
}

namespace {

void append_sources(std::string& out, std::span<const std::string> sources, std::string_view quote) {
    for (const auto& source : sources) {
        out += ' ';
        out += quote;
        out += source;
        out += quote;
    }
}

}  // namespace

std::string content_security_policy(std::span<const std::string> connect_sources,
                                    std::span<const std::string> script_hashes) {
    std::string policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
    append_sources(policy, script_hashes, "'");
    policy += "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
              "worker-src 'self' blob:; connect-src";
    if (connect_sources.empty()) {
        policy += " 'none'";
    }
    append_sources(policy, connect_sources, "");
    policy += "; object-src 'none'; base-uri 'self'; frame-src 'none'";
    return policy;
}

}  // namespace pelmox::config
