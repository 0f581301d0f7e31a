/*
 * Holds the compiled application settings and checks them before use. compiled_configuration
 * returns one static Configuration; build_configuration runs validate on it at each call, which
 * checks the version text with a regular expression, the development address with GLib's URI
 * parser, and the window sizes. content_security_policy assembles the page's policy from fixed
 * directives plus the sources it is given.
 */
#include "pelmox/app_config.hpp"

#include <gio/gio.h>

#include <array>
#include <regex>
#include <stdexcept>

namespace pelmox::config {

namespace {

constexpr std::array<std::string_view, 5> bundle_icons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

#ifdef PELMOX_DEV_URL
// Set only when the build defines PELMOX_DEV_URL; otherwise empty, and validate skips the address
// check.
constexpr std::optional<std::string_view> dev_url{PELMOX_DEV_URL};
#else
constexpr std::optional<std::string_view> dev_url{};
#endif

}  // namespace

const Configuration& compiled_configuration() {
    // Built once on first call; its string views point at literals and at bundle_icons, which live
    // for the whole run.
    static const Configuration value{
        .identity =
            {
                .product_name = "Pelmox",
                .version = "0.8.0",
                .identifier = "com.tobal.pelmox",
                .description = "A prompt-to-3D modeling studio",
                .package_name = "pelmox",
                .author = "tobal",
            },
        .build =
            {
                .frontend_dist = "../dist",
                .dev_url = dev_url,
                .icons = bundle_icons,
            },
        .window =
            {
                .label = "main",
                .page = "index.html",
                .title = "Pelmox Studio",
                .size = {1320, 860},
                .min_size = {360, 600},
            },
    };
    return value;
}

const Configuration& build_configuration() {
    const Configuration& configuration = compiled_configuration();
    // Runs on every call, so a bad compiled value throws each time, not only the first time.
    validate(configuration);
    return configuration;
}

bool is_semantic_version(std::string_view text) {
    // The grammar published with Semantic Versioning 2.0.0.
    static const std::regex grammar(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
    // regex_match needs the whole text to match, not just a part of it.
    return std::regex_match(text.begin(), text.end(), grammar);
}

bool is_development_address(std::string_view url) {
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) {
        return false;
    }
    // g_uri_get_port gives -1 when the URL names no port, so "> 0" requires an explicit one; any
    // user info is refused.
    bool valid = g_strcmp0(g_uri_get_scheme(uri), "http") == 0 && g_uri_get_userinfo(uri) == nullptr &&
                 g_uri_get_port(uri) > 0 && g_str_has_prefix(g_uri_get_path(uri), "/");
    if (valid) {
        const char* host = g_uri_get_host(uri);
        GInetAddress* address = host != nullptr ? g_inet_address_new_from_string(host) : nullptr;
        valid = g_strcmp0(host, "localhost") == 0 ||
                (address != nullptr && g_inet_address_get_is_loopback(address));
        // The address and the URI are both released on every path out, the invalid ones included.
        if (address != nullptr) {
            g_object_unref(address);
        }
    }
    g_uri_unref(uri);
    return valid;
}

void validate(const Configuration& configuration) {
    if (!is_semantic_version(configuration.identity.version)) {
        throw std::invalid_argument("invalid version: " + std::string(configuration.identity.version));
    }
    if (configuration.build.dev_url && !is_development_address(*configuration.build.dev_url)) {
        throw std::invalid_argument("invalid development address: " + std::string(*configuration.build.dev_url));
    }
    const WindowConfig& window = configuration.window;
    // Minimums must be positive and the size at least the minimum in each dimension: 1320x860 over
    // 360x600 passes.
    if (window.min_size.width <= 0 || window.min_size.height <= 0 || window.size.width < window.min_size.width ||
        window.size.height < window.min_size.height) {
        throw std::invalid_argument("invalid size of window " + std::string(window.label));
    }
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
    // Hashes are wrapped in single quotes, as CSP hash sources require; connect sources are
    // appended bare below.
    append_sources(policy, script_hashes, "'");
    policy += "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
              "worker-src 'self' blob:; connect-src";
    // With no sources the directive gets 'none', so every connection is denied explicitly.
    if (connect_sources.empty()) {
        policy += " 'none'";
    }
    append_sources(policy, connect_sources, "");
    policy += "; object-src 'none'; base-uri 'self'; frame-src 'none'";
    return policy;
}

}  // namespace pelmox::config
