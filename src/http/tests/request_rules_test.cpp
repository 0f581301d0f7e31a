/*
 * Checks the header, method and redirect rules one function at a time. Names and values that must
 * be refused stand next to close ones that must pass. Refusals are caught so their exact messages
 * can be compared: they echo the name or method but never a header value, and they cut a long name
 * to 256 characters plus an ellipsis. The redirect cases pin the method and body after each
 * redirect status, and they show which redirect targets are refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmox/http/request_rules.hpp"

using namespace pelmox::http;
using pelmox::config::HttpAllowList;
using pelmox::config::parse_web_url;

// Refused: framing and target headers, Proxy- names, the pseudo-header :authority, a name with a
// space, an empty name, non-ASCII bytes, and CR LF. Everyday provider headers pass, credentials
// included.
TEST(RequestRules, RefusesHeadersThatChangeFramingOrTarget) {
    for (const char* name : {"Host", "content-length", "Transfer-Encoding", "Connection", "Keep-Alive", "Upgrade",
                             "TE", "Trailer", "Expect", "HTTP2-Settings", "Proxy-Connection", "Proxy-Authorization",
                             "Accept-Encoding", "X-HTTP-Method-Override", "X-Forwarded-Host", "X-Original-URL",
                             ":authority", "bad name", "", "na\xc3\xafve", "x-a\r\nHost"}) {
        EXPECT_THROW(check_request_header(name, "x"), RequestRefused) << name;
    }
    // Idempotency-Key passes: its folded words are idempotency and key, and neither is a
    // forwarding word or ends in an IP word.
    for (const char* name : {"content-type", "authorization", "x-api-key", "anthropic-version", "accept", "user-agent",
                             "x-pelmox-client", "Idempotency-Key"}) {
        EXPECT_NO_THROW(check_request_header(name, "value")) << name;
    }
}

TEST(RequestRules, RefusesEveryForwardingHeaderAlike) {
    // Every name here is refused with the name echoed as given. The value is shaped like a
    // Forwarded value and never appears in the message.
    for (const char* name : {
             // The standard header, Via and the X-Forwarded family.
             "Forwarded", "forwarded", "Forwarded-For", "Forwarded-Host", "X-Forwarded", "X-Forwarded-Host",
             "X-Forwarded-For", "x-forwarded-proto", "X-Forwarded-Port", "X-Forwarded-Server", "X-Forwarded-Ssl",
             "X-Original-Forwarded-For", "Via", "CF-Visitor",
             // The client's address.
             "X-Real-IP", "x-real-ip", "True-Client-IP", "X-Client-IP", "Client-IP", "CF-Connecting-IP",
             "X-Cluster-Client-IP", "X-Originating-IP", "X-ProxyUser-Ip", "X-Azure-ClientIP", "X-Azure-SocketIP",
             "X-Remote-Addr", "X-Original-Remote-Addr", "Remote-Addr", "X-Client-Addr", "X-Client-Address",
             "X-Envoy-External-Address", "CloudFront-Viewer-Address", "X-Real-Port",
             // An IP of either version, as any word of the name.
             "CF-Connecting-IPv6", "CF-Pseudo-IPv4", "X-Custom-IP-Authorization", "X-IPv6-Preferred", "Ip-Note", "IP",
             "X-Real-IPv6", "X-Azure-ClientIPv4",
             // The host and the scheme.
             "X-Host", "X-Original-Host", "X-Remote-Host", "X-HTTP-Host-Override", "X-Url-Scheme", "X-Scheme",
             "Front-End-Https", "X-ARR-SSL",
             // Spellings that stacks folding "_" and other punctuation into "-" read as the above.
             "X_Forwarded_For", "X_Real_IP", "x_forwarded_host", "X.Forwarded.For", "HTTP_X_FORWARDED_FOR",
             "Front_End_Https", "Client_IP", "CF_Connecting_IPv6", "x.custom.ip.authorization"}) {
        try {
            // Traced: X-Azure-ClientIP folds to x-azure-clientip, and its word clientip ends in ip
            // with the owner client before it. HTTP_X_FORWARDED_FOR folds to http-x-forwarded-for,
            // whose word forwarded is listed. IP alone is caught by the empty owner.
            check_request_header(name, "for=192.0.2.60;proto=https;host=evil.example");
            ADD_FAILURE() << "accepted " << name;
        } catch (const RequestRefused& error) {
            EXPECT_EQ(std::string(error.what()), std::string("request header not allowed: ") + name);
        }
    }
    // Close names that say nothing of the client's address, host or scheme, and what the
    // providers need.
    for (const char* name : {"X-Forwarding-Note", "X-Forward-Compat", "X-Hostname-Hint", "X-Zip-Code", "X-Skip-Cache",
                             "X-Ipsum", "HTTP-Referer", "X-Title", "x-stainless-os", "x-stainless-arch",
                             "x-stainless-lang", "x-stainless-package-version", "x-stainless-runtime-version",
                             "x-stainless-retry-count", "x-stainless-timeout", "X-Request-Id", "X-Client-Version",
                             "X-Client-Name", "x-goog-api-client",
                             "X-Original-Request-Id", "X-Remote-Job", "X-Report-Id", "MCP-Protocol-Version",
                             "X-Membership", "X-Tooltip", "Authorization", "x-api-key", "X_Api_Key", "x-goog-api-key",
                             "anthropic-version", "anthropic-dangerous-direct-browser-access", "OpenAI-Organization",
                             "OpenAI-Project", "Content-Type", "Accept", "User-Agent", "x-pelmox-client"}) {
        // These pass because no whole word matches. Ipsum does not end in an IP word. Zip, skip,
        // tooltip and membership end in ip, but z, sk, toolt and members are no owners.
        // Forwarding, forward and hostname are not the listed words forwarded and host.
        EXPECT_NO_THROW(check_request_header(name, "not a forwarding header")) << name;
    }
}

// The framing and override checks and both lookups fold names too. Content.Length reads as
// content-length, and X_Api_Key reads as x-api-key.
TEST(RequestRules, OtherRefusedNamesAreFoldedAlike) {
    for (const char* name : {"X_HTTP_Method_Override", "x_original_url", "Proxy_Authorization", "Content.Length"}) {
        EXPECT_THROW(check_request_header(name, "x"), RequestRefused) << name;
    }
    EXPECT_TRUE(is_credential_header("X_Api_Key"));
    EXPECT_TRUE(is_body_header("Content_Type"));
}

// The message names only the header, so a value such as an injected Host line is never echoed
// back.
TEST(RequestRules, RefusesValuesWithLineBreaksOrNulAndNeverEchoesThem) {
    for (const std::string& value : {std::string("a\r\nHost: evil"), std::string("a\nb"), std::string("a\rb"),
                                    std::string("a\0b", 3), std::string("a\x01"), std::string("\x7f")}) {
        try {
            check_request_header("Authorization", value);
            ADD_FAILURE() << "accepted a value with a control character";
        } catch (const RequestRefused& error) {
            EXPECT_EQ(std::string(error.what()), "request header value not allowed for: Authorization");
        }
    }
    // Tab and every byte from 0x20 up except 0x7f pass, so UTF-8 text such as é is allowed. An
    // empty value is allowed as well.
    EXPECT_NO_THROW(check_request_header("x-note", "tab\tand \xc3\xa9 and spaces"));
    EXPECT_NO_THROW(check_request_header("x-empty", ""));
}

// Each message echoes at most the first 256 characters of a name or method, then an ellipsis.
TEST(RequestRules, RefusalsNameOnlyTheStartOfALongName) {
    const std::string forwarding = "X-Forwarded-" + std::string(4096, 'f');
    const std::string spaced = "x " + std::string(4096, 's');
    const std::string method = "GET " + std::string(4096, 'm');
    // Returns the refusal's message, or "accepted" when nothing is thrown, so a missing refusal
    // shows as a mismatch.
    const auto refusal = [](const auto& refused) {
        try {
            refused();
        } catch (const RequestRefused& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal([&] { check_request_header(forwarding, "x"); }),
              "request header not allowed: " + forwarding.substr(0, 256) + "…");
    EXPECT_EQ(refusal([&] { check_request_header(spaced, "x"); }),
              "request header name not allowed: " + spaced.substr(0, 256) + "…");
    // Dropping "X-Forwarded-" leaves 4096 f's, a name that passes the name checks, so the CR LF
    // value is what gets refused.
    EXPECT_EQ(refusal([&] { check_request_header(forwarding.substr(12), "\r\n"); }),
              "request header value not allowed for: " + forwarding.substr(12, 256) + "…");
    EXPECT_EQ(refusal([&] { checked_method(method); }), "request method not allowed: " + method.substr(0, 256) + "…");
}

// Standard methods come back in upper case, and others such as PROPFIND come back as given.
// CONNECT, TRACE and TRACK are refused in any case, as are methods with a space or CR LF and the
// empty method.
TEST(RequestRules, MethodsAreTokensAndNeverTunnels) {
    EXPECT_EQ(checked_method("post"), "POST");
    EXPECT_EQ(checked_method("GET"), "GET");
    EXPECT_EQ(checked_method("PROPFIND"), "PROPFIND");
    for (const char* method : {"CONNECT", "trace", "TRACK", "GET /x", "", "GET\r\n"}) {
        EXPECT_THROW(checked_method(method), RequestRefused) << method;
    }
}

// Known names count, and so does any folded name containing auth, token, secret, key, session or
// password as a substring. The names that must fail contain none of these.
TEST(RequestRules, CredentialHeadersAreKnownAndGuessedByName) {
    for (const char* name : {"Authorization", "x-api-key", "Cookie", "x-goog-api-key", "X-Auth-Token", "api-key",
                             "X-Session-Id", "x-client-secret"}) {
        EXPECT_TRUE(is_credential_header(name)) << name;
    }
    for (const char* name : {"content-type", "anthropic-version", "accept", "user-agent"}) {
        EXPECT_FALSE(is_credential_header(name)) << name;
    }
}

TEST(RequestRules, RedirectMethodsFollowTheFetchRules) {
    struct Case {
        long status;
        const char* method;
        const char* next;
        bool body;
    };
    // Traced: {302, PUT} is not POST, so the method and body stay. {303, PUT} becomes GET without
    // a body, and {303, HEAD} is the one 303 case that keeps both.
    for (const Case& c : std::vector<Case>{{301, "POST", "GET", false},
                                           {302, "POST", "GET", false},
                                           {302, "PUT", "PUT", true},
                                           {303, "POST", "GET", false},
                                           {303, "PUT", "GET", false},
                                           {303, "HEAD", "HEAD", true},
                                           {307, "POST", "POST", true},
                                           {308, "PATCH", "PATCH", true},
                                           {301, "GET", "GET", true}}) {
        const NextHop hop = next_hop(c.status, c.method);
        EXPECT_EQ(hop.method, c.next) << c.status << " " << c.method;
        EXPECT_EQ(hop.keeps_body, c.body) << c.status << " " << c.method;
    }
    for (const long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(is_redirect_status(status));
    // Only the five listed statuses count as redirects; 300, 304, 305 and 306 do not.
    for (const long status : {200L, 300L, 304L, 305L, 306L}) EXPECT_FALSE(is_redirect_status(status));
}

// The list is checked first. b.example passes only under /files/, and a query does not stop the
// match. HTTPS to HTTP is refused even when the target is listed, while HTTP to HTTPS passes.
TEST(RequestRules, RedirectsStayOnTheListAndNeverLeaveHttps) {
    const std::vector<std::string> patterns{"https://a.example/*", "http://a.example/*", "https://b.example/files/*"};
    const HttpAllowList list(patterns);
    const auto https = *parse_web_url("https://a.example/start");

    EXPECT_FALSE(redirect_refusal(https, *parse_web_url("https://b.example/files/x?sig=1"), list));
    EXPECT_EQ(redirect_refusal(https, *parse_web_url("https://b.example/other"), list),
              "url not allowed on the configured scope: https://b.example/other");
    EXPECT_EQ(redirect_refusal(https, *parse_web_url("http://a.example/x"), list),
              "Failed to fetch: a redirect from HTTPS to plain HTTP was refused: http://a.example/x");
    EXPECT_FALSE(redirect_refusal(*parse_web_url("http://a.example/x"), https, list));
}

TEST(RequestRules, ReasonPhrasesForRepliesWithoutOne) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(429), "Too Many Requests");
    // 299 has no standard phrase, so the result is empty.
    EXPECT_EQ(reason_phrase(299), "");
}
