#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bridge_script.hpp"
#include "command_channel.hpp"
#include "pelmox/router/os_commands.hpp"
#include "pelmox/router/router.hpp"

using namespace pelmox::host;
using pelmox::router::Bytes;
using pelmox::router::Completion;
using pelmox::router::Json;
using pelmox::router::Request;

namespace {

const std::string development_origin = "http://127.0.0.1:5173";

std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

SchemeRequest call(std::string path, std::string content_type, std::string body) {
    SchemeRequest request;
    request.method = "POST";
    request.host = "localhost";
    request.path = std::string(command_path_prefix) + std::move(path);
    request.headers = {{"Content-Type", std::move(content_type)}, {"Origin", "pelmox://localhost"}};
    request.body.assign(body.begin(), body.end());
    request.window = "main";
    request.page_origin = "pelmox://localhost";
    return request;
}

SchemeRequest json_call(std::string path, std::string body = "null") {
    return call(std::move(path), "application/json", std::move(body));
}

class CommandChannelTest : public testing::Test {
protected:
    CommandChannelTest()
        : router(pelmox::config::permission_table(), {"pelmox://localhost", development_origin},
                 {[this](pelmox::router::Task task) { tasks.push_back(std::move(task)); },
                  [this](pelmox::router::Task task) { tasks.push_back(std::move(task)); }}),
          channel(router, {"pelmox://localhost", development_origin}) {
        pelmox::router::serve_os_commands(router, "linux");
        // Stand-ins that echo what reached them, as the bridge delivered it.
        router.serve("plugin:fs|write_file", {.handler =
                                                  [this](Request request, Completion complete) {
                                                      seen = request;
                                                      complete(std::get<Bytes>(request.payload));
                                                  },
                                              .accepts = pelmox::router::Accepts::bytes});
        router.serve("plugin:sealed-coffret|get_item", {.handler = [this](Request request, Completion complete) {
                         seen = request;
                         complete(Json{{"value", std::get<Json>(request.payload).value("key", "?") + "\xC3"}});
                     }});
    }

    SchemeResponse answer(SchemeRequest request) {
        std::vector<SchemeResponse> answers;
        channel.handle(std::move(request), [&](SchemeResponse response) { answers.push_back(std::move(response)); });
        while (!tasks.empty()) {
            pelmox::router::Task task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? SchemeResponse{} : answers.front();
    }

    void expect_refusal(SchemeRequest request, const std::string& message) {
        const SchemeResponse response = answer(std::move(request));
        EXPECT_EQ(response.status, command_failure_status) << message;
        EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(text(response.body), message);
    }

    std::deque<pelmox::router::Task> tasks;
    pelmox::router::Router router;
    CommandChannel channel;
    std::optional<Request> seen;
};

}  // namespace

TEST_F(CommandChannelTest, AnswersAJsonCallWithItsJsonReply) {
    const SchemeResponse response = answer(json_call("plugin%3Aos%7Cplatform"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/json");
    EXPECT_EQ(text(response.body), "\"linux\"");

    const SchemeResponse item =
        answer(json_call("plugin%3Asealed-coffret%7Cget_item", R"({"key":"pelmox.openai","requireAuth":null})"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(std::get<Json>(seen->payload), (Json{{"key", "pelmox.openai"}, {"requireAuth", nullptr}}));
    // A reply string that is not UTF-8 still makes valid JSON.
    EXPECT_EQ(text(item.body), "{\"value\":\"pelmox.openai\xEF\xBF\xBD\"}");
}

TEST_F(CommandChannelTest, CarriesByteBodiesBothWaysWithTheCallOptionsAsHeaders) {
    std::string body(1 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7);
    }
    SchemeRequest request = call("plugin%3Afs%7Cwrite_file", "application/octet-stream", body);
    request.headers.emplace_back("pelmox-option-path", "%2Ftmp%2Fmodel.glb");
    request.headers.emplace_back("Pelmox-Option-Client-Config", "%7B%7D");
    request.headers.emplace_back("path", "not an option");  // a header of the web view's, not of the call
    request.headers.emplace_back("Pelmox-Option-", "nameless");

    const SchemeResponse response = answer(std::move(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/octet-stream");
    EXPECT_EQ(text(response.body), body);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->headers.size(), 2u);
    EXPECT_EQ(seen->headers.at("path"), "%2Ftmp%2Fmodel.glb");
    EXPECT_EQ(seen->headers.at("client-config"), "%7B%7D");
}

TEST_F(CommandChannelTest, RefusesWithTheRoutersMessages) {
    expect_refusal(json_call("plugin%3Asealed-coffret%7Clock_status"),
                   "Command plugin:sealed-coffret|lock_status not allowed by ACL");
    expect_refusal(json_call("plugin%3Apelmox%7Copen_project"), "Command plugin:pelmox|open_project not found");
    expect_refusal(json_call(""), "Command  not found");
    // A name that does not decode is refused as sent.
    expect_refusal(json_call("plugin%3Aos%7Cplat%00form"), "Command plugin%3Aos%7Cplat%00form not found");
}

TEST_F(CommandChannelTest, RefusesArgumentsThatDoNotFitTheCommand) {
    struct Case {
        SchemeRequest request;
        std::string message;
    };
    const std::string get_item = "plugin%3Asealed-coffret%7Cget_item";
    std::vector<Case> cases;
    cases.push_back({json_call(get_item, "{\"key\": "),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({json_call(get_item, "[\"pelmox.openai\"]"),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({call(get_item, "text/plain", "{}"),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({call(get_item, "application/octet-stream", "{}"),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({json_call("plugin%3Afs%7Cwrite_file", "{}"),
                     "Command plugin:fs|write_file: takes a raw body, not JSON"});
    for (Case& c : cases) {
        expect_refusal(std::move(c.request), c.message);
    }
    EXPECT_FALSE(seen);
}

TEST_F(CommandChannelTest, AdmitsOnlyTheMainWindowOnTheAppsOwnPages) {
    struct Stranger {
        std::string window;
        std::string page_origin;
        std::optional<std::string> origin_header;
    };
    for (const Stranger& stranger : {Stranger{"", "pelmox://localhost", "pelmox://localhost"},
                                     Stranger{"settings", "pelmox://localhost", "pelmox://localhost"},
                                     Stranger{"main", "", std::nullopt},
                                     Stranger{"main", "https://example.com", "https://example.com"},
                                     // A document of another origin inside the app's page.
                                     Stranger{"main", "pelmox://localhost", "null"},
                                     Stranger{"main", "pelmox://localhost", "https://example.com"}}) {
        SchemeRequest request = json_call("plugin%3Aos%7Cplatform");
        request.window = stranger.window;
        request.page_origin = stranger.page_origin;
        std::erase_if(request.headers, [](const auto& entry) { return entry.first == "Origin"; });
        if (stranger.origin_header) {
            request.headers.emplace_back("origin", *stranger.origin_header);
        }
        expect_refusal(std::move(request), "Command plugin:os|platform not allowed by ACL");
    }

    // A call without an Origin header is the page's own.
    SchemeRequest plain = json_call("plugin%3Aos%7Cplatform");
    std::erase_if(plain.headers, [](const auto& entry) { return entry.first == "Origin"; });
    EXPECT_EQ(answer(std::move(plain)).status, 200);
}

TEST_F(CommandChannelTest, TakesOnlyPostsAndLetsTheDevelopmentServersPageCallAcrossOrigins) {
    SchemeRequest get = json_call("plugin%3Aos%7Cplatform");
    get.method = "GET";
    const SchemeResponse refused = answer(std::move(get));
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(header(refused, "Allow"), "POST");

    SchemeRequest own_preflight = json_call("plugin%3Aos%7Cplatform");
    own_preflight.method = "OPTIONS";
    EXPECT_EQ(answer(std::move(own_preflight)).status, 403);

    SchemeRequest preflight = json_call("plugin%3Aos%7Cplatform");
    preflight.method = "OPTIONS";
    preflight.headers = {{"Origin", development_origin},
                         {"Access-Control-Request-Headers", "content-type,pelmox-option-path"}};
    const SchemeResponse allowed = answer(std::move(preflight));
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Origin"), development_origin);
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Headers"), "content-type,pelmox-option-path");

    SchemeRequest development = json_call("plugin%3Aos%7Cplatform");
    development.page_origin = development_origin;
    development.headers = {{"Content-Type", "application/json"}, {"Origin", development_origin}};
    const SchemeResponse response = answer(std::move(development));
    EXPECT_EQ(text(response.body), "\"linux\"");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), development_origin);

    // The app's own page calls within its origin and needs none of that.
    EXPECT_EQ(header(answer(json_call("plugin%3Aos%7Cplatform")), "Access-Control-Allow-Origin"), std::nullopt);
}

TEST(CommandChannelBodies, ReadsOnlyTheBodiesOfTheBridgesOwnCalls) {
    EXPECT_TRUE(reads_body(json_call("plugin%3Aos%7Cplatform")));
    EXPECT_TRUE(reads_body(call("plugin%3Afs%7Cwrite_file", "Application/Octet-Stream", "")));
    EXPECT_TRUE(reads_body(call("plugin%3Aos%7Cplatform", "application/json; charset=UTF-8", "")));

    SchemeRequest get = json_call("plugin%3Aos%7Cplatform");
    get.method = "GET";
    SchemeRequest file = json_call("");
    file.path = "/index.html";
    SchemeRequest elsewhere = json_call("plugin%3Aos%7Cplatform");
    elsewhere.host = "elsewhere";
    for (const SchemeRequest& request :
         {get, file, elsewhere, call("plugin%3Aos%7Cplatform", "multipart/form-data; boundary=x", ""),
          call("plugin%3Aos%7Cplatform", "", "")}) {
        EXPECT_FALSE(reads_body(request)) << request.method << ' ' << request.host << request.path;
    }
}
