/*
 * Parses web request URLs into one strict WebUrl form and matches them against a fixed list of URL
 * patterns. parse_web_url refuses the whole text on any disallowed character, then splits off the
 * scheme, authority, path and query, and checks each part with the helpers in the anonymous
 * namespace. HttpAllowList parses every pattern with the same function, so a pattern and a
 * requested URL are compared in the same form: lower-case scheme and host, an explicit port, and
 * "/" for an empty path. http_allow_list builds the shipped list once from
 * compiled_allow_list_patterns, which takes its host names from endpoint_hosts.
 */
#include "pelmox/allow_list.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "pelmox/echoed_text.hpp"

namespace pelmox::config {

namespace {

// Any scheme other than "https" gets 80; callers pass only "http" or "https" once parse_web_url
// has checked the scheme.
constexpr std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// The value of one hexadecimal digit in either case, or -1 so the caller can refuse a bad escape
// such as "%G1".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lowers ASCII letters only, without the locale, so scheme and host compare the same on every
// system.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

// Printable ASCII only: no control character (CR, LF, NUL, DEL...), no space, nothing past
// ASCII, and no backslash, which some parsers read as "/".
bool plain_text(std::string_view text) {
    // Checked over the whole text, fragment included, before anything is split off.
    return std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f && c != '\\'; });
}

// Letters are checked in lower case only because the host is lowered first; "[" and "%" fail,
// which refuses IPv6 literals and percent-encoded hosts.
bool host_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Characters a path may hold as they are; everything else must arrive percent-encoded.
bool path_character(char c) {
    switch (c) {
        // Each listed character ends the path or must arrive escaped; returning false makes
        // decoded_segment refuse the whole URL.
        case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}': case '%':
            return false;
        default:
            return true;  // plain_text already holds
    }
}

// The segment with its escapes decoded once, or nothing when an escape is malformed or stands
// for a character that would split or end the path ("/", "\", NUL).
std::optional<std::string> decoded_segment(std::string_view segment) {
    std::string decoded;
    for (std::size_t index = 0; index < segment.size(); ++index) {
        const char c = segment[index];
        if (c != '%') {
            if (!path_character(c)) return std::nullopt;
            decoded += c;
            continue;
        }
        // An escape needs two more characters: "%4" (size 2) gives 0 + 2 >= 2 and is refused,
        // while "%41" (size 3) passes and decodes to one byte.
        if (index + 2 >= segment.size()) return std::nullopt;
        const int high = hex_value(segment[index + 1]);
        const int low = hex_value(segment[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        // Decoding comes before the dot-segment test in valid_path, so "%2e%2e" is caught as "..",
        // and an escaped "/" cannot hide an extra segment.
        if (byte == '/' || byte == '\\' || byte == '\0') return std::nullopt;
        decoded += byte;
        // Skips the two hex digits; the loop's own increment passes the "%".
        index += 2;
    }
    return decoded;
}

bool valid_path(std::string_view path) {
    // Each segment runs from just after a "/" to the next "/" or the end: "/a/b" gives "a" and
    // "b", and "/" gives one empty segment, which is allowed. Looping while start <= size also
    // checks the empty segment after a trailing "/".
    std::size_t start = 1;  // past the leading "/"
    while (start <= path.size()) {
        // find gives npos on the last segment; min turns that into the path's end.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const auto segment = decoded_segment(path.substr(start, end - start));
        if (!segment || *segment == "." || *segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    unsigned value = 0;
    // More than five digits can never be a valid port, so longer text is refused before
    // conversion. Example: "8080" gives 8080, while "0", "65536" and "80x" are refused.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars must use every digit: "80x" stops at "x" and fails the end test; port 0 and
    // anything above 65535 are refused too.
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

// Default means "https" on 443 or "http" on 80.
bool WebUrl::is_default_port() const { return port == default_port(scheme); }

std::string WebUrl::origin() const {
    std::string text = scheme + "://" + host;
    if (!is_default_port()) {
        text += ':' + std::to_string(port);
    }
    return text;
}

std::string WebUrl::text() const {
    std::string out = origin() + path;
    if (query) {
        out += '?' + *query;
    }
    return out;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
    if (!plain_text(text)) {
        return std::nullopt;
    }
    // The fragment goes before any splitting, so a "/" or "?" inside it cannot change the path or
    // the query.
    text = text.substr(0, text.find('#'));

    // Only the first "://" counts; without one the text is not an absolute URL.
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::nullopt;
    }
    WebUrl url;
    url.scheme = lowered(text.substr(0, scheme_end));
    if (url.scheme != "http" && url.scheme != "https") {
        return std::nullopt;
    }
    text.remove_prefix(scheme_end + 3);

    // The authority ends at the first "/" or "?", or at the end of the text when neither appears.
    const std::size_t authority_end = std::min(text.find_first_of("/?"), text.size());
    const std::string_view authority = text.substr(0, authority_end);
    text.remove_prefix(authority_end);

    // User info ("user:pass@") never passes: it hides the real host from a reader.
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first colon splits host from port: "h:80:81" hands "80:81" to parse_port, which
    // refuses it, and "h:" hands it an empty string, also refused.
    const std::size_t colon = authority.find(':');
    url.host = lowered(authority.substr(0, colon));
    if (url.host.empty() || !std::ranges::all_of(url.host, host_character)) {
        return std::nullopt;
    }
    if (colon == std::string_view::npos) {
        url.port = default_port(url.scheme);
    } else {
        const auto port = parse_port(authority.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        url.port = *port;
    }

    const std::size_t query_start = text.find('?');
    url.path = std::string(text.substr(0, query_start));
    if (url.path.empty()) {
        url.path = "/";
    }
    if (!valid_path(url.path)) {
        return std::nullopt;
    }
    if (query_start != std::string_view::npos) {
        url.query = std::string(text.substr(query_start + 1));
    }
    return url;
}

// patterns_ keeps the texts as given, while entries_ holds their parsed form in the same order.
// The "#" test reads the raw pattern because parse_web_url drops a fragment instead of refusing
// it.
HttpAllowList::HttpAllowList(std::span<const std::string> patterns) : patterns_(patterns.begin(), patterns.end()) {
    for (const std::string& pattern : patterns_) {
        auto url = parse_web_url(pattern);
        if (!url || url->query || pattern.find('#') != std::string::npos) {
            throw std::invalid_argument("invalid URL pattern: " + pattern);
        }
        Entry entry{.base = std::move(*url), .below = false};
        std::string& path = entry.base.path;
        if (path.ends_with("/*")) {
            entry.below = true;
            path.pop_back();  // keep the "/": the prefix ends at a segment boundary
        }
        if (path.find('*') != std::string::npos) {
            throw std::invalid_argument("invalid URL pattern: " + pattern);
        }
        entries_.push_back(std::move(entry));
    }
}

bool HttpAllowList::allows(const WebUrl& url) const {
    return std::ranges::any_of(entries_, [&](const Entry& entry) {
        const WebUrl& base = entry.base;
        // Scheme, host and port must all match exactly; the host is compared as parsed text, with
        // no name resolution.
        if (url.scheme != base.scheme || url.host != base.host || url.port != base.port) {
            return false;
        }
        // The query never takes part, and paths are compared as sent, escapes included.
        return entry.below ? url.path.starts_with(base.path) : url.path == base.path;
    });
}

// Parses and checks in one step and returns the parsed WebUrl, so the caller uses exactly what was
// matched.
std::optional<WebUrl> HttpAllowList::admit(std::string_view text) const {
    auto url = parse_web_url(text);
    if (!url || !allows(*url)) {
        return std::nullopt;
    }
    return url;
}

const EndpointHosts& endpoint_hosts() {
    // The views point at string literals, so they stay valid for the whole run.
    static constexpr EndpointHosts hosts{
        .meshy_api = "api.meshy.ai",
        .meshy_assets = "assets.meshy.ai",
        .meshy_cdn = "cdn.meshy.ai",
        .tripo_api = "api.tripo3d.ai",
        .tripo_cdn = "cdn.tripo3d.ai",
        .tripo_data = "tripo-data.rg1.data.tripo3d.com",
        .tripo_data_second = "tripo-data.rg1.data.tripo3d.ai",
        .openai_api = "api.openai.com",
        .anthropic_api = "api.anthropic.com",
        .xai_api = "api.x.ai",
        .gemini_api = "generativelanguage.googleapis.com",
        .loopback_name = "localhost",
        .loopback_address = "127.0.0.1",
        .emulator_host = "10.0.2.2",
    };
    return hosts;
}

std::vector<std::string> compiled_allow_list_patterns() {
    const EndpointHosts& hosts = endpoint_hosts();
    // An https pattern names no port, so parsing gives it 443.
    const auto https = [](std::string_view host, std::string_view path) {
        return "https://" + std::string(host) + std::string(path);
    };
    // Each local pattern has an explicit port and one fixed path, so it admits only that exact
    // path on that port.
    const auto local = [](std::string_view host, int port) {
        return "http://" + std::string(host) + ":" + std::to_string(port) + "/v1/chat/completions";
    };
    return {
        https(hosts.meshy_api, "/openapi/*"),
        https(hosts.meshy_assets, "/*"),
        https(hosts.meshy_cdn, "/*"),
        https(hosts.tripo_api, "/v3/*"),
        https(hosts.tripo_cdn, "/*"),
        https(hosts.tripo_data, "/*"),
        https(hosts.tripo_data_second, "/*"),
        https(hosts.openai_api, "/v1/responses"),
        https(hosts.anthropic_api, "/v1/messages"),
        https(hosts.xai_api, "/v1/chat/completions"),
        https(hosts.gemini_api, "/v1beta/openai/chat/completions"),
        local(hosts.loopback_name, 11434),
        local(hosts.loopback_address, 11434),
        local(hosts.loopback_name, 1234),
        local(hosts.loopback_address, 1234),
        local(hosts.emulator_host, 11434),
        local(hosts.emulator_host, 1234),
    };
}

const HttpAllowList& http_allow_list() {
    // Built on first call; when a pattern throws, the exception leaves this call and the next call
    // tries the construction again. The constructor copies the temporary vector before it is
    // destroyed.
    static const HttpAllowList list(compiled_allow_list_patterns());
    return list;
}

std::string url_not_allowed_message(std::string_view url) {
    // echoed cuts the URL to at most longest_echo bytes plus a marker, so a huge URL does not come
    // back whole.
    return "url not allowed on the configured scope: " + echoed(url);
}

}  // namespace pelmox::config
