#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app_scheme.hpp"

namespace pelmox::host::embedded {
std::span<const EmbeddedFile> fixture_files();
}

using namespace pelmox::host;

namespace {

constexpr const char* policy = "default-src 'self'; script-src 'self' 'sha256-AAAA'";

std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

SchemeResponse ask(const std::string& method, const std::string& host, const std::string& path) {
    const AppScheme scheme(EmbeddedFileSet(embedded::fixture_files()), policy);
    int replies = 0;
    SchemeResponse answer;
    scheme.handle({.method = method, .host = host, .path = path}, [&](SchemeResponse response) {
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
    for (const Case& c : {Case{"/index.html", "text/html; charset=utf-8", "<!doctype html>"},
                          Case{"/", "text/html; charset=utf-8", "<!doctype html>"},
                          Case{"/assets/index-1a2b3c4d.js", "text/javascript; charset=utf-8", "export const"},
                          Case{"/assets/index-5e6f7a8b.css", "text/css; charset=utf-8", "body {"},
                          Case{"/examples/duck.png", "image/png", "\x89PNG"}}) {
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
    for (const Case& c : {Case{"GET", "localhost", "/assets/index.js", 404},
                          Case{"GET", "localhost", "/missing.html", 404},
                          Case{"GET", "elsewhere", "/index.html", 404},
                          Case{"GET", "", "/index.html", 404},
                          Case{"POST", "localhost", "/index.html", 405}}) {
        const SchemeResponse response = ask(c.method, c.host, c.path);
        EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.host << c.path;
        EXPECT_EQ(header(response, "Content-Security-Policy"), policy) << c.path;
        EXPECT_EQ(body(response).find("<!doctype"), std::string::npos) << c.path;
    }
}

TEST(AppScheme, AddressesPagesOnTheAppOrigin) {
    EXPECT_EQ(app_page_address("index.html"), "pelmox://localhost/index.html");
}
