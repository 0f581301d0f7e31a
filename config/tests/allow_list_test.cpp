#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pelmox/allow_list.hpp"

using namespace pelmox::config;

TEST(HttpAllowList, ShipsSeventeenEntriesWithTheFixedSchemesPortsAndPaths) {
    const std::vector<std::string> expected{
        "https://api.meshy.ai/openapi/*",
        "https://assets.meshy.ai/*",
        "https://cdn.meshy.ai/*",
        "https://api.tripo3d.ai/v3/*",
        "https://cdn.tripo3d.ai/*",
        "https://tripo-data.rg1.data.tripo3d.com/*",
        "https://tripo-data.rg1.data.tripo3d.ai/*",
        "https://api.openai.com/v1/responses",
        "https://api.anthropic.com/v1/messages",
        "https://api.x.ai/v1/chat/completions",
        "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
        "http://localhost:11434/v1/chat/completions",
        "http://127.0.0.1:11434/v1/chat/completions",
        "http://localhost:1234/v1/chat/completions",
        "http://127.0.0.1:1234/v1/chat/completions",
        "http://10.0.2.2:11434/v1/chat/completions",
        "http://10.0.2.2:1234/v1/chat/completions",
    };
    EXPECT_EQ(http_allow_list().patterns(), expected);
}

class ShippedList : public testing::TestWithParam<const char*> {};

// Matched on the parsed URL: any case of scheme and host, an explicit default port, a query
// (downloads carry signatures in it) and a fragment (never sent) all pass.
INSTANTIATE_TEST_SUITE_P(
    Allowed, ShippedList,
    testing::Values("https://api.openai.com/v1/responses",
                    "HTTPS://API.OpenAI.com/v1/responses",
                    "https://api.openai.com:443/v1/responses",
                    "https://api.anthropic.com/v1/messages",
                    "https://api.x.ai/v1/chat/completions",
                    "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
                    "https://api.meshy.ai/openapi/v2/text-to-3d/0190abcd-ef",
                    "https://api.meshy.ai/openapi/",
                    "https://assets.meshy.ai/a/b/model.glb?Expires=1&Signature=x%2By&Key-Pair-Id=K",
                    "https://cdn.tripo3d.ai/",
                    "https://cdn.tripo3d.ai",
                    "https://tripo-data.rg1.data.tripo3d.com/tcli_1/out/model.glb?auth_key=1-0-0-abc",
                    "https://api.tripo3d.ai/v3/tasks/task_12345678",
                    "https://api.tripo3d.ai/v3/files#part",
                    "http://127.0.0.1:11434/v1/chat/completions",
                    "http://localhost:1234/v1/chat/completions",
                    "http://10.0.2.2:11434/v1/chat/completions",
                    "https://assets.meshy.ai/files/model%20final.glb",
                    "https://assets.meshy.ai/files/a.b/..c/c..",
                    "https://assets.meshy.ai/a/|b^[c]"));

TEST_P(ShippedList, Admits) {
    EXPECT_TRUE(http_allow_list().admit(GetParam()).has_value()) << GetParam();
}

class RefusedByShippedList : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedByShippedList,
    testing::Values(
        // Another path, or the prefix without its segment boundary.
        "https://api.openai.com/v1/chat/completions", "https://api.openai.com/v1/responses/",
        "https://api.openai.com/v1/responsesX", "https://api.openai.com/v1/respons%65s",
        "https://api.meshy.ai/openapi", "https://api.meshy.ai/openapiX/v1/balance", "https://api.meshy.ai/v1/balance",
        // Other ports, other schemes.
        "http://127.0.0.1:8080/v1/chat/completions", "https://api.openai.com:8443/v1/responses",
        "http://api.openai.com/v1/responses", "https://127.0.0.1:11434/v1/chat/completions",
        "http://api.openai.com:443/v1/responses", "ftp://cdn.meshy.ai/x", "file:///etc/passwd",
        "https:/api.openai.com/v1/responses", "//api.openai.com/v1/responses", "api.openai.com/v1/responses",
        // Look-alike hosts.
        "https://api.openai.com.evil.example/v1/responses", "https://evilapi.openai.com/v1/responses",
        "https://api.openai.co/v1/responses", "https://api.openai.com./v1/responses",
        "https://api%2eopenai.com/v1/responses", "https://xn--pi-openai-5ya.com/v1/responses",
        "https://cdn.meshy.ai.evil.example/x", "http://127.0.0.1.nip.io:11434/v1/chat/completions",
        "http://2130706433:11434/v1/chat/completions", "http://0x7f.0.0.1:11434/v1/chat/completions",
        "http://127.1:11434/v1/chat/completions", "http://[::1]:11434/v1/chat/completions",
        // User info, even naming a listed host.
        "https://user:pass@api.openai.com/v1/responses", "https://api.openai.com@evil.example/v1/responses",
        "https://evil.example@api.openai.com/v1/responses", "https://@api.openai.com/v1/responses",
        // Ports that are not ports.
        "http://127.0.0.1:/v1/chat/completions", "http://127.0.0.1:0/v1/chat/completions",
        "http://127.0.0.1:65536/v1/chat/completions", "http://127.0.0.1:+11434/v1/chat/completions",
        "http://127.0.0.1:11434:11434/v1/chat/completions", "http://127.0.0.1:000011434/v1/chat/completions",
        // Dot segments, plain or encoded, and encoded separators.
        "https://api.meshy.ai/openapi/../v1/responses", "https://api.meshy.ai/openapi/./v1/balance",
        "https://api.meshy.ai/openapi/%2e%2e/admin", "https://api.meshy.ai/openapi/.%2E/admin",
        "https://api.meshy.ai/openapi/%2E./admin", "https://api.meshy.ai/openapi/%2e", "https://api.meshy.ai/openapi/..",
        "https://api.meshy.ai/openapi/..%2fadmin", "https://api.meshy.ai/openapi/%5c..%5cadmin",
        "https://api.meshy.ai/openapi/a%00b", "https://api.meshy.ai/openapi/%zz", "https://api.meshy.ai/openapi/%2",
        // Backslashes, controls, spaces and raw non-ASCII anywhere.
        "https://api.meshy.ai\\@evil.example/openapi/x", "https://api.meshy.ai/openapi\\..\\x",
        "https://cdn.meshy.ai/x?a=\\", "https://cdn.meshy.ai/x\r\nHost: evil.example",
        "https://cdn.meshy.ai/x?a=1\nb", "https://cdn.meshy.ai/x\t", "https://cdn.meshy.ai/a b",
        "https://cdn.meshy.ai/\x7f", "https://cdn.meshy.ai/caf\xc3\xa9", " https://cdn.meshy.ai/x",
        "https://cdn.meshy.ai/a\"b",
        "https://cdn.meshy.ai/a<b>", "https://cdn.meshy.ai/a{b}", "https://cdn.meshy.ai/a`b", "",
        // The emulator's address is listed for the local ports and path only.
        "http://10.0.2.2:8080/v1/chat/completions", "http://10.0.2.2:11434/api/chat"));

TEST_P(RefusedByShippedList, Refuses) {
    EXPECT_FALSE(http_allow_list().admit(GetParam()).has_value()) << GetParam();
}

TEST(HttpAllowList, RefusesAControlCharacterCutOffByCStrings) {
    EXPECT_FALSE(http_allow_list().admit(std::string("https://cdn.meshy.ai/x\0y", 24)).has_value());
}

TEST(ParseWebUrl, KeepsThePartsItConnectsTo) {
    const auto url = parse_web_url("HTTPS://Assets.Meshy.AI:443/a/b%2Bc.glb?X=1&sig=a%2Fb#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "assets.meshy.ai");
    EXPECT_EQ(url->port, 443);
    EXPECT_EQ(url->path, "/a/b%2Bc.glb");
    EXPECT_EQ(url->query, "X=1&sig=a%2Fb");
    EXPECT_EQ(url->text(), "https://assets.meshy.ai/a/b%2Bc.glb?X=1&sig=a%2Fb");
    EXPECT_EQ(url->origin(), "https://assets.meshy.ai");

    const auto local = parse_web_url("http://localhost:11434?");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->path, "/");
    EXPECT_EQ(local->query, "");
    EXPECT_EQ(local->text(), "http://localhost:11434/?");
    EXPECT_EQ(local->origin(), "http://localhost:11434");
}

TEST(HttpAllowList, TakesTestEntries) {
    const std::vector<std::string> patterns{"http://127.0.0.1:4321/*", "http://localhost:4321/only"};
    const HttpAllowList list(patterns);
    EXPECT_TRUE(list.admit("http://127.0.0.1:4321/anything/at/all?q=1"));
    EXPECT_TRUE(list.admit("http://localhost:4321/only"));
    EXPECT_FALSE(list.admit("http://localhost:4321/other"));
    EXPECT_FALSE(list.admit("http://127.0.0.1:4322/"));
    EXPECT_FALSE(list.admit("https://127.0.0.1:4321/"));
}

TEST(HttpAllowList, RefusesPatternsItCannotMatchExactly) {
    for (const char* pattern : {"https://cdn.meshy.ai/*/x", "https://*.meshy.ai/*", "https://cdn.meshy.ai/x?q=1",
                                "https://cdn.meshy.ai/x#f", "https://user@cdn.meshy.ai/", "cdn.meshy.ai/*",
                                "https://cdn.meshy.ai/a/../*"}) {
        const std::vector<std::string> patterns{pattern};
        EXPECT_THROW(HttpAllowList{patterns}, std::invalid_argument) << pattern;
    }
}

TEST(HttpAllowList, RefusalNamesTheUrl) {
    EXPECT_EQ(url_not_allowed_message("https://example.com/"),
              "url not allowed on the configured scope: https://example.com/");
}
