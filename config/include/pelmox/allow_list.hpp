#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox::config {

// An absolute http or https URL in the one strict form the host accepts for web requests.
// Every part is exactly what gets connected to and sent: the host never re-reads the text.
struct WebUrl {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case: a DNS name or a dotted IPv4 address
    std::uint16_t port;  // the effective port (80 or 443 when the URL names none)
    std::string path;    // starts with "/", percent-escapes kept as sent
    std::optional<std::string> query;  // without the "?"; the fragment is never kept

    bool is_default_port() const;
    // scheme://host[:port]: what a redirect compares to decide whether credentials may follow.
    std::string origin() const;
    // The URL as the host reports it (no default port, no fragment).
    std::string text() const;
};

// Parses `text` as a web request URL, or nothing when it is not one the host would touch:
// another scheme, user info, an IPv6 or percent-encoded host, a bad port, a backslash, a
// control or non-ASCII character, a dot segment (also percent-encoded), or an encoded slash,
// backslash or NUL in the path. A fragment is dropped, as it never reaches a server.
std::optional<WebUrl> parse_web_url(std::string_view text);

// The URL patterns that the web-request commands accept. A pattern is scheme://host[:port]/path
// where a path ending in "/*" admits every path below that prefix (at a "/" boundary) and any
// other path admits only itself; a query never matters.
class HttpAllowList {
public:
    // Throws std::invalid_argument naming the first pattern that is not of that form.
    explicit HttpAllowList(std::span<const std::string> patterns);

    bool allows(const WebUrl& url) const;

    // The parsed URL when it is well formed and listed, else nothing.
    std::optional<WebUrl> admit(std::string_view url) const;

    const std::vector<std::string>& patterns() const { return patterns_; }

private:
    struct Entry {
        WebUrl base;
        bool below;  // "/*": any path under base.path + "/"
    };

    std::vector<std::string> patterns_;
    std::vector<Entry> entries_;
};

// The outside hosts the program talks to: settings of the build, which the front end's
// service settings must agree with.
struct EndpointHosts {
    std::string_view meshy_api;
    std::string_view meshy_assets;
    std::string_view meshy_cdn;
    std::string_view tripo_api;
    std::string_view tripo_cdn;
    std::string_view tripo_data;            // the regional data-download host
    std::string_view tripo_data_second;     // the same host under the service's second domain
    std::string_view openai_api;
    std::string_view anthropic_api;
    std::string_view xai_api;
    std::string_view gemini_api;
    std::string_view loopback_name;
    std::string_view loopback_address;
    std::string_view emulator_host;  // how an Android emulator reaches the machine it runs on
};

const EndpointHosts& endpoint_hosts();

// The 17 patterns of the shipped list, in order.
std::vector<std::string> compiled_allow_list_patterns();

// The shipped list, compiled in.
const HttpAllowList& http_allow_list();

// The refusal the page receives for a URL outside the list.
std::string url_not_allowed_message(std::string_view url);

}  // namespace pelmox::config
