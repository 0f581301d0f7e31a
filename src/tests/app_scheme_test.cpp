/*
 * Checks how AppScheme answers requests: a GET on the app host serves fixture files with their
 * content type; other hosts, paths, bad escapes and methods get 404 or 405; and the command path
 * goes to a command endpoint that may reply later. Every answer, served or refused, carries the
 * Content-Security-Policy header with the policy the scheme was built with.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_scheme.hpp"

namespace pelmox::host::embedded {
std::span<const EmbeddedFile> fixture_files();
}

using namespace pelmox::host;

namespace {

constexpr const char* policy = "default-src 'self'; script-src 'self' 'sha256-AAAA'";

// Returns the value of the first header whose name equals `name` exactly, so case matters; returns
// nullopt when no header matches.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Builds a fresh scheme for each request and keeps its reply; the count check fails unless handle
// replies exactly once before returning, so this suits only requests answered at once.
SchemeResponse ask(const std::string& method, const std::string& host, const std::string& path,
                   const CommandEndpoint& commands = {}) {
    const AppScheme scheme(EmbeddedFileSet(embedded::fixture_files()), policy, commands);
    int replies = 0;
    SchemeResponse answer;
    SchemeRequest request;
    request.method = method;
    request.host = host;
    request.path = path;
    scheme.handle(std::move(request), [&](SchemeResponse response) {
        ++replies;
        answer = std::move(response);
    });
    EXPECT_EQ(replies, 1);
    return answer;
}

std::string body(const SchemeResponse& response) {
    return {response.body.begin(), response.body.end()};
}

}  // namespace

TEST(AppScheme, ServesEmbeddedFilesWithTheirTypeAndThePolicy) {
    struct Case {
        const char* path;
        const char* type;
        const char* starts_with;
    };
    // The root path serves the same page as /index.html, and the last case shows escapes are
    // decoded before lookup, %2D being a hyphen.
    for (const Case& c : {Case{"/index.html", "text/html; charset=utf-8", "<!doctype html>"},
                          Case{"/", "text/html; charset=utf-8", "<!doctype html>"},
                          Case{"/assets/index-1a2b3c4d.js", "text/javascript; charset=utf-8", "export const"},
                          Case{"/assets/index-5e6f7a8b.css", "text/css; charset=utf-8", "body {"},
                          Case{"/examples/duck.png", "image/png", "\x89PNG"},
                          Case{"/assets/index%2D1a2b3c4d.js", "text/javascript; charset=utf-8", "export const"}}) {
        const SchemeResponse response = ask("GET", "localhost", c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_TRUE(body(response).starts_with(c.starts_with)) << c.path;
        EXPECT_EQ(header(response, "Content-Security-Policy"), policy) << c.path;
    }
}

TEST(AppScheme, RefusesWhatItDoesNotServeStillUnderThePolicy) {
    struct Case {
        const char* method;
        const char* host;
        const char* path;
        int status;
    };
    // Only the exact hashed asset name is served; a decoded NUL or an invalid escape such as %zz
    // fails the lookup instead of matching index.html, and a POST to a file gets 405.
    for (const Case& c : {Case{"GET", "localhost", "/assets/index.js", 404},
                          Case{"GET", "localhost", "/missing.html", 404},
                          Case{"GET", "elsewhere", "/index.html", 404},
                          Case{"GET", "", "/index.html", 404},
                          Case{"GET", "localhost", "/index%2Ehtml%00", 404},
                          Case{"GET", "localhost", "/index%zzhtml", 404},
                          Case{"POST", "localhost", "/index.html", 405},
                          // Without a command channel its path is just a missing file.
                          Case{"GET", "localhost", "/__command/plugin%3Aos%7Cplatform", 404}}) {
        const SchemeResponse response = ask(c.method, c.host, c.path);
        EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.host << c.path;
        EXPECT_EQ(header(response, "Content-Security-Policy"), policy) << c.path;
        // No refusal carries the index page as its body, so falling back to that page would fail
        // here.
        EXPECT_EQ(body(response).find("<!doctype"), std::string::npos) << c.path;
    }
}

TEST(AppScheme, HandsTheCommandPathToTheCommandChannelWhichMayAnswerLater) {
    std::vector<SchemeRequest> seen;
    SchemeReply pending;
    // Records each request and keeps the reply callback without calling it, so the answer stays
    // pending until the test calls it.
    const CommandEndpoint commands = [&](SchemeRequest request, SchemeReply reply) {
        seen.push_back(std::move(request));
        pending = std::move(reply);
    };
    const AppScheme scheme(EmbeddedFileSet(embedded::fixture_files()), policy, commands);
    SchemeRequest request;
    request.method = "POST";
    request.host = "localhost";
    request.path = "/__command/plugin%3Aos%7Cplatform";
    request.body = {'n', 'u', 'l', 'l'};
    std::optional<SchemeResponse> answer;
    scheme.handle(std::move(request), [&](SchemeResponse response) { answer = std::move(response); });
    ASSERT_EQ(seen.size(), 1u);
    // The path reaches the endpoint still percent-encoded.
    EXPECT_EQ(seen[0].path, "/__command/plugin%3Aos%7Cplatform");
    // A response is built only so body() can be reused on the request's bytes.
    EXPECT_EQ(body({.status = 200, .content_type = "", .headers = {}, .body = seen[0].body}), "null");
    EXPECT_FALSE(answer);

    pending(text_response(200, "later"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(body(*answer), "later");
    // The scheme adds the policy header to replies that arrive later as well.
    EXPECT_EQ(header(*answer, "Content-Security-Policy"), policy);

    // Only on the app's own host.
    EXPECT_EQ(ask("POST", "elsewhere", "/__command/plugin%3Aos%7Cplatform", commands).status, 404);
    // The request to the other host never reached the endpoint.
    EXPECT_EQ(seen.size(), 1u);
}

TEST(AppScheme, AddressesPagesOnTheAppOrigin) {
    EXPECT_EQ(app_page_address("index.html"), "pelmox://localhost/index.html");
}
