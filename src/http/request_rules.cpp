#include "pelmox/http/request_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ranges>

#include "pelmox/echoed_text.hpp"

namespace pelmox::http {

namespace {

// A header name as the server may read it: letters in lower case and every other character
// as "-". Stacks that hand headers on as variables (CGI's HTTP_X_FORWARDED_FOR) write "-" as
// "_", and some write every character that is no letter or digit so, which makes
// "X_Forwarded_For" and "X.Forwarded.For" the same header there as "X-Forwarded-For".
std::string folded_name(std::string_view name) {
    std::string out(name);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';
    });
    return out;
}

// RFC 9110 token characters.
bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// Headers that decide how the request is framed, where it goes or what it becomes on the way:
// the host sets these itself from the parsed URL, the method and the body.
constexpr std::array<std::string_view, 17> framing_headers{
    "host", "content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te", "trailer",
    "expect", "http2-settings", "proxy-connection", "accept-encoding",
    // Overrides some servers honour in place of the method or the target.
    "x-http-method-override", "x-http-method", "x-method-override", "x-original-url", "x-rewrite-url",
};

// What proxies and load balancers add on the way, which servers behind them trust for the
// client's address, host and scheme; the host is no proxy. Each proxy names its own, so the
// family is told by the words of the folded name: "forwarded" (Forwarded, X-Forwarded-*,
// X-Original-Forwarded-For); an address or port (X-Client-Addr, X-Envoy-External-Address,
// CloudFront-Viewer-Address, X-Real-Port); a host (X-Host, X-Remote-Host, X-HTTP-Host-Override);
// a scheme (X-Url-Scheme, X-Forwarded-Proto, Front-End-Https, X-ARR-SSL); or an IP of either
// version, bare or joined to whose it is, wherever it stands (X-Real-IP, True-Client-IP,
// X-Azure-ClientIP, CF-Connecting-IPv6, CF-Pseudo-IPv4, X-Custom-IP-Authorization). Via, and
// CF-Visitor that carries the scheme, by name.
constexpr std::array<std::string_view, 2> forwarding_headers{"via", "cf-visitor"};
constexpr std::array<std::string_view, 9> forwarding_words{
    "forwarded", "addr", "address", "port", "host", "scheme", "proto", "https", "ssl",
};
constexpr std::array<std::string_view, 3> ip_words{"ip", "ipv4", "ipv6"};
constexpr std::array<std::string_view, 7> address_owners{"", "client", "socket", "remote", "real", "user", "peer"};

bool names_an_ip(std::string_view word) {
    return std::ranges::any_of(ip_words, [&](std::string_view ip) {
        return word.ends_with(ip) && listed(address_owners, word.substr(0, word.size() - ip.size()));
    });
}

bool is_forwarding_header(std::string_view folded) {
    if (listed(forwarding_headers, folded)) {
        return true;
    }
    return std::ranges::any_of(std::views::split(folded, '-'), [](const auto part) {
        const std::string_view word(part.begin(), part.end());
        return listed(forwarding_words, word) || names_an_ip(word);
    });
}

constexpr std::array<std::string_view, 6> credential_headers{
    "authorization", "proxy-authorization", "cookie", "x-api-key", "api-key", "x-goog-api-key",
};

// Name parts that mark a header as a secret even when it is not a known one.
constexpr std::array<std::string_view, 6> credential_words{"auth", "token", "secret", "key", "session", "password"};

constexpr std::array<std::string_view, 4> body_headers{
    "content-type", "content-encoding", "content-language", "content-location",
};

constexpr std::array<std::string_view, 7> standard_methods{"DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"};

}  // namespace

std::string checked_method(std::string_view method) {
    if (!is_token(method)) {
        throw RequestRefused("request method not allowed: " + config::echoed(method));
    }
    std::string upper(method);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") {
        throw RequestRefused("request method not allowed: " + std::string(method));
    }
    return listed(standard_methods, upper) ? upper : std::string(method);
}

void check_request_header(std::string_view name, std::string_view value) {
    if (!is_token(name)) {
        throw RequestRefused("request header name not allowed: " + config::echoed(name));
    }
    const std::string folded = folded_name(name);
    if (listed(framing_headers, folded) || folded.starts_with("proxy-") || is_forwarding_header(folded)) {
        throw RequestRefused("request header not allowed: " + config::echoed(name));
    }
    const bool clean = std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); });
    if (!clean) {
        throw RequestRefused("request header value not allowed for: " + config::echoed(name));
    }
}

void check_request_headers(const std::vector<Header>& headers) {
    if (headers.size() > most_request_headers) {
        throw RequestRefused("too many request headers: more than " + std::to_string(most_request_headers));
    }
    std::size_t total = 0;
    for (const auto& [name, value] : headers) {
        if (name.size() + value.size() > largest_request_header) {
            throw RequestRefused("request header too large: " + config::echoed(name) + " (more than " +
                                 std::to_string(largest_request_header / 1024) + " KiB with its value)");
        }
        total += name.size() + value.size();
    }
    if (total > largest_request_headers) {
        throw RequestRefused("request headers too large: more than " + std::to_string(largest_request_headers / 1024) +
                             " KiB together");
    }
    for (const auto& [name, value] : headers) {
        check_request_header(name, value);
    }
}

bool is_credential_header(std::string_view name) {
    const std::string folded = folded_name(name);
    return listed(credential_headers, folded) ||
           std::ranges::any_of(credential_words, [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

bool is_body_header(std::string_view name) { return listed(body_headers, folded_name(name)); }

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

NextHop next_hop(long status, std::string_view method) {
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        return {.method = "GET", .keeps_body = false};
    }
    return {.method = std::string(method), .keeps_body = true};
}

std::optional<std::string> redirect_refusal(const config::WebUrl& from, const config::WebUrl& to,
                                            const config::HttpAllowList& allow_list) {
    if (!allow_list.allows(to)) {
        return config::url_not_allowed_message(to.text());
    }
    if (from.scheme == "https" && to.scheme == "http") {
        return "Failed to fetch: a redirect from HTTPS to plain HTTP was refused: " + to.text();
    }
    return std::nullopt;
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Content";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: return "";
    }
}

}  // namespace pelmox::http
