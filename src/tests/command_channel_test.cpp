/*
 * Drives the host's command channel end to end against a real router. Requests built here go
 * through CommandChannel::handle, the router queues its work on a deque, and each test drains that
 * deque before reading the single response. Other tests call the intake checks on their own, to
 * pin the limits applied before a body is read: body_intake, address_refusal, headers_fit, and
 * read_command_body with a BodyBudget. The served handlers record the Request they receive in
 * seen, so a test can check both what the page sent and what the handler got.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>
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

// The second origin the router and channel admit. It is the only one answered with preflights and
// cross-origin headers.
const std::string development_origin = "http://127.0.0.1:5173";

// Matches the header name exactly, case included, and returns the first match. It returns nullopt
// when no header matches, so tests can compare an absent header against std::nullopt.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Copies the body byte for byte, so embedded NULs and bytes that are not UTF-8 compare exactly.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Builds a request as the app's own page sends it: a POST to host localhost under
// command_path_prefix, from window main, with the page origin and the Origin header both set to
// the app origin. Tests then change one field to show which check refuses it. The path is appended
// as given, so callers pass the command name percent-encoded.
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

// The body defaults to the JSON literal null, for commands whose arguments are not read.
SchemeRequest json_call(std::string path, std::string body = "null") {
    return call(std::move(path), "application/json", std::move(body));
}

class CommandChannelTest : public testing::Test {
protected:
    // Both executors only queue, so nothing the router schedules runs until a test drains tasks.
    // The members tasks and router are declared before channel, so both exist when channel is
    // built from them.
    CommandChannelTest()
        : router(pelmox::config::permission_table(), {"pelmox://localhost", development_origin},
                 {[this](pelmox::router::Task task) { tasks.push_back(std::move(task)); },
                  [this](pelmox::router::Task task) { tasks.push_back(std::move(task)); }}),
          channel(router, {"pelmox://localhost", development_origin}) {
        // Registers the OS commands for linux, which is why plugin:os|platform answers "linux".
        pelmox::router::serve_os_commands(router, "linux");
        // Stand-ins that echo what reached them, as the bridge delivered it.
        router.serve("plugin:fs|write_file", {.handler =
                                                  [this](Request request, Completion complete) {
                                                      // Keeps the request so a test can read the option
                                                      // headers it arrived with, then answers with the
                                                      // same bytes.
                                                      seen = request;
                                                      complete(std::get<Bytes>(request.payload));
                                                  },
                                              .accepts = pelmox::router::Accepts::bytes});
        router.serve("plugin:sealed-coffret|get_item", {.handler = [this](Request request, Completion complete) {
                         seen = request;
                         // Appends a lone byte that is not valid UTF-8 to the key, so tests can
                         // see how the channel encodes such a reply.
                         complete(Json{{"value", std::get<Json>(request.payload).value("key", "?") + "\xC3"}});
                     }});
    }

    // Hands one request to the channel, then runs queued tasks until none remain, including any
    // task that a task queues itself. It expects exactly one response. If none came, it returns a
    // default response so the calling test goes on and fails on its own checks.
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

    // Every refusal has the same shape: command_failure_status with the message as UTF-8 plain
    // text.
    void expect_refusal(SchemeRequest request, const std::string& message) {
        const SchemeResponse response = answer(std::move(request));
        EXPECT_EQ(response.status, command_failure_status) << message;
        EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(text(response.body), message);
    }

    // Declared first, so it is built before and destroyed after the router whose executors push
    // into it.
    std::deque<pelmox::router::Task> tasks;
    pelmox::router::Router router;
    CommandChannel channel;
    // Stays empty until a recording handler runs. Tests that expect a refusal check that it is
    // still empty.
    std::optional<Request> seen;
};

}  // namespace

TEST_F(CommandChannelTest, AnswersAJsonCallWithItsJsonReply) {
    // The channel percent-decodes the path, so plugin%3Aos%7Cplatform names plugin:os|platform.
    const SchemeResponse response = answer(json_call("plugin%3Aos%7Cplatform"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/json");
    EXPECT_EQ(text(response.body), "\"linux\"");

    const SchemeResponse item =
        answer(json_call("plugin%3Asealed-coffret%7Cget_item", R"({"key":"pelmox.openai","requireAuth":null})"));
    ASSERT_TRUE(seen);
    // The handler receives the JSON body parsed, with the null member kept rather than dropped.
    EXPECT_EQ(std::get<Json>(seen->payload), (Json{{"key", "pelmox.openai"}, {"requireAuth", nullptr}}));
    // A reply string that is not UTF-8 still makes valid JSON.
    EXPECT_EQ(text(item.body), "{\"value\":\"pelmox.openai\xEF\xBF\xBD\"}");
}

TEST_F(CommandChannelTest, CarriesByteBodiesBothWaysWithTheCallOptionsAsHeaders) {
    // One MiB of i*7 cast to char. Since 7 and 256 share no factor, every byte value appears, NUL
    // included, and any lost or reordered byte shows in the comparison.
    std::string body(1 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 7);
    }
    SchemeRequest request = call("plugin%3Afs%7Cwrite_file", "application/octet-stream", body);
    // Option headers are matched on the Pelmox-Option- prefix in any case, and their values pass
    // on still percent-encoded.
    request.headers.emplace_back("pelmox-option-path", "%2Ftmp%2Fmodel.glb");
    request.headers.emplace_back("Pelmox-Option-Client-Config", "%7B%7D");
    request.headers.emplace_back("path", "not an option");  // a header of the web view's, not of the call
    request.headers.emplace_back("Pelmox-Option-", "nameless");

    const SchemeResponse response = answer(std::move(request));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/octet-stream");
    EXPECT_EQ(text(response.body), body);
    ASSERT_TRUE(seen);
    // Only the two named options arrive, keyed by the lowercased rest of the name. The plain path
    // header is left out, and so is the option whose name is empty after the prefix.
    EXPECT_EQ(seen->headers.size(), 2u);
    EXPECT_EQ(seen->headers.at("path"), "%2Ftmp%2Fmodel.glb");
    EXPECT_EQ(seen->headers.at("client-config"), "%7B%7D");
}

TEST_F(CommandChannelTest, RefusesWithTheRoutersMessages) {
    // An ACL refusal and a missing command both reach the page in the router's words. An empty
    // name leaves two spaces between the words of its message.
    expect_refusal(json_call("plugin%3Asealed-coffret%7Clock_status"),
                   "Command plugin:sealed-coffret|lock_status not allowed by ACL");
    expect_refusal(json_call("plugin%3Apelmox%7Copen_project"), "Command plugin:pelmox|open_project not found");
    expect_refusal(json_call(""), "Command  not found");
    // A name that does not decode is refused as sent.
    expect_refusal(json_call("plugin%3Aos%7Cplat%00form"), "Command plugin%3Aos%7Cplat%00form not found");
    // Of a long name, only the start.
    const std::string long_name(3000, 'n');
    // The message keeps the first 256 of the 3000 characters followed by an ellipsis. The same cut
    // applies when the name is not found and when, from the settings window, it is not allowed.
    expect_refusal(json_call(long_name), "Command " + long_name.substr(0, 256) + "… not found");
    SchemeRequest stranger = json_call(long_name);
    stranger.window = "settings";
    expect_refusal(std::move(stranger), "Command " + long_name.substr(0, 256) + "… not allowed by ACL");
}

TEST_F(CommandChannelTest, RefusesArgumentsThatDoNotFitTheCommand) {
    struct Case {
        SchemeRequest request;
        std::string message;
    };
    const std::string get_item = "plugin%3Asealed-coffret%7Cget_item";
    std::vector<Case> cases;
    // An unfinished object, an array, and a non-JSON content type are all refused as not an
    // object, even when the text is a valid empty object.
    cases.push_back({json_call(get_item, "{\"key\": "),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({json_call(get_item, "[\"pelmox.openai\"]"),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({call(get_item, "text/plain", "{}"),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    cases.push_back({call(get_item, "application/octet-stream", "{}"),
                     "Command plugin:sealed-coffret|get_item: arguments must be a JSON object"});
    // The reverse case: a byte command given a JSON body.
    cases.push_back({json_call("plugin%3Afs%7Cwrite_file", "{}"),
                     "Command plugin:fs|write_file: takes a raw body, not JSON"});
    for (Case& c : cases) {
        expect_refusal(std::move(c.request), c.message);
    }
    // No handler ran, because each refusal came before the router called one.
    EXPECT_FALSE(seen);
}

TEST_F(CommandChannelTest, AdmitsOnlyTheMainWindowOnTheAppsOwnPages) {
    struct Stranger {
        std::string window;
        std::string page_origin;
        std::optional<std::string> origin_header;
    };
    // Each case breaks one condition: the window must be main, the page origin must be admitted,
    // and any Origin header must match it.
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
        // Removes the fixture's Origin header. Adding it back as lowercase origin shows that the
        // name is matched in any case.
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
    // A GET is refused with 405 and an Allow header naming POST.
    get.method = "GET";
    const SchemeResponse refused = answer(std::move(get));
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(header(refused, "Allow"), "POST");

    SchemeRequest own_preflight = json_call("plugin%3Aos%7Cplatform");
    own_preflight.method = "OPTIONS";
    // The app's own page never needs a preflight, and its OPTIONS request is refused with 403.
    EXPECT_EQ(answer(std::move(own_preflight)).status, 403);

    SchemeRequest preflight = json_call("plugin%3Aos%7Cplatform");
    preflight.method = "OPTIONS";
    preflight.headers = {{"Origin", development_origin},
                         {"Access-Control-Request-Headers", "content-type,pelmox-option-path"}};
    // The allowed preflight echoes the requested header list and names the development origin
    // itself, not a wildcard.
    const SchemeResponse allowed = answer(std::move(preflight));
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Origin"), development_origin);
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(header(allowed, "Access-Control-Allow-Headers"), "content-type,pelmox-option-path");

    SchemeRequest development = json_call("plugin%3Aos%7Cplatform");
    development.page_origin = development_origin;
    // The development page sends its own Origin and gets the JSON answer with an allow-origin
    // header naming it.
    development.headers = {{"Content-Type", "application/json"}, {"Origin", development_origin}};
    const SchemeResponse response = answer(std::move(development));
    EXPECT_EQ(text(response.body), "\"linux\"");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), development_origin);

    // The app's own page calls within its origin and needs none of that.
    EXPECT_EQ(header(answer(json_call("plugin%3Aos%7Cplatform")), "Access-Control-Allow-Origin"), std::nullopt);
}

// body_intake decides from the request line and headers alone. It returns BodyRules to read the
// body under a size cap with an optional declared length, BodyRefusal to refuse without reading,
// or LeaveBody when the request takes no body.
TEST(CommandChannelBodies, ReadsOnlyTheBodiesOfCallsThatCarryTheBridgesToken) {
    const std::string token(64, 'a');
    const auto bridged = [&](SchemeRequest request, std::optional<std::string> declared = std::nullopt) {
        request.headers.emplace_back("pelmox-call-token", token);
        if (declared) request.headers.emplace_back("Pelmox-Body-Length", *declared);
        return request;
    };
    const auto rules = [&](const SchemeRequest& request) {
        const BodyIntake intake = body_intake(request, token);
        // Turns any other outcome into {0, 0}, so a mismatch shows up as a wrong field.
        return std::holds_alternative<BodyRules>(intake) ? std::get<BodyRules>(intake) : BodyRules{0, 0};
    };
    // JSON calls are capped at largest_json_body, and without Pelmox-Body-Length the declared
    // length is nullopt.
    EXPECT_EQ(rules(bridged(json_call("plugin%3Aos%7Cplatform"))).largest, largest_json_body);
    EXPECT_EQ(rules(bridged(json_call("plugin%3Aos%7Cplatform", "{}"))).declared, std::nullopt);
    // The content type matches in any case, and octet-stream bodies are capped at
    // largest_byte_body.
    EXPECT_EQ(rules(bridged(call("plugin%3Afs%7Cwrite_file", "Application/Octet-Stream", ""), "7")).largest,
              largest_byte_body);
    EXPECT_EQ(rules(bridged(call("plugin%3Afs%7Cwrite_file", "application/octet-stream", ""), "7")).declared, 7u);
    // A declared length too large for size_t becomes its maximum instead of wrapping. Trailing
    // junk, as in 7x, leaves the length undeclared.
    EXPECT_EQ(rules(bridged(call("plugin%3Afs%7Cwrite_file", "application/octet-stream", ""), "99999999999999999999"))
                  .declared,
              std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(rules(bridged(call("plugin%3Aos%7Cplatform", "application/json; charset=UTF-8", ""), "7x")).declared,
              std::nullopt);

    // A POST to the command path without the token is refused unread, whatever it says it holds.
    const auto with_token = [](SchemeRequest request, std::string value) {
        request.headers.emplace_back("Pelmox-Call-Token", std::move(value));
        return request;
    };
    // These are all refused: a missing token, an unknown or empty content type, and a token that
    // is empty, one short, differs in its last character or is one too long. The token's header
    // name is matched in any case.
    for (const SchemeRequest& request :
         {json_call("plugin%3Aos%7Cplatform"), call("plugin%3Afs%7Cwrite_file", "application/octet-stream", ""),
          call("plugin%3Aos%7Cplatform", "multipart/form-data; boundary=x", ""), call("plugin%3Aos%7Cplatform", "", ""),
          with_token(json_call("plugin%3Aos%7Cplatform"), ""),
          with_token(json_call("plugin%3Aos%7Cplatform"), std::string(63, 'a')),
          with_token(json_call("plugin%3Aos%7Cplatform"), std::string(63, 'a') + "b"),
          with_token(json_call("plugin%3Aos%7Cplatform"), token + "a")}) {
        const BodyIntake intake = body_intake(request, token);
        ASSERT_TRUE(std::holds_alternative<BodyRefusal>(intake)) << request.path;
        EXPECT_EQ(std::get<BodyRefusal>(intake).message, "Only the app's command bridge may call the host.");
    }
    // A host without a token reads nothing.
    EXPECT_TRUE(std::holds_alternative<BodyRefusal>(body_intake(with_token(json_call(""), ""), "")));

    // Everything else is answered without its body: it takes none.
    SchemeRequest get = bridged(json_call("plugin%3Aos%7Cplatform"));
    get.method = "GET";
    SchemeRequest preflight = json_call("plugin%3Aos%7Cplatform");
    preflight.method = "OPTIONS";
    SchemeRequest file = json_call("");
    file.path = "/index.html";
    SchemeRequest elsewhere = json_call("plugin%3Aos%7Cplatform");
    elsewhere.host = "elsewhere";
    for (const SchemeRequest& request :
         {get, preflight, file, elsewhere, bridged(call("plugin%3Aos%7Cplatform", "text/plain", "{}"))}) {
        EXPECT_TRUE(std::holds_alternative<LeaveBody>(body_intake(request, token)))
            << request.method << ' ' << request.host << request.path;
    }
}

TEST(CommandChannelAddress, IsHeldToItsLimitAndNamesNothingOfIt) {
    // An address of `length` bytes under `start`.
    const auto sized = [](std::string start, std::size_t length) {
        // Pads start with n up to length bytes, or cuts it down to length.
        start.resize(length, 'n');
        return start;
    };
    const std::string command = "pelmox://localhost/__command/";
    const std::string file = "pelmox://localhost/assets/";
    struct Case {
        std::string method;
        std::string address;
        std::optional<int> refused_with;
    };
    // Up to longest_address bytes pass and one more is refused. A command POST is refused with
    // command_failure_status so the bridge reads it as a failed call, while GET and OPTIONS get
    // 414. 20 << 20 is 20 MiB.
    for (const Case& c : std::vector<Case>{
             {"POST", command + "plugin%3Asealed-coffret%7Cunlock_with_password", std::nullopt},
             {"GET", file + "PresentationWorkspace-BlxAMNKR.js", std::nullopt},
             {"POST", sized(command, longest_address), std::nullopt},
             {"POST", sized(command, longest_address + 1), command_failure_status},
             {"POST", sized(command, 20 << 20), command_failure_status},
             {"GET", sized(file, longest_address), std::nullopt},
             {"GET", sized(file, longest_address + 1), 414},
             {"GET", sized(file + "index.html?view=1&q=", 20 << 20), 414},
             {"OPTIONS", sized(command, longest_address + 1), 414},
         }) {
        const std::optional<SchemeResponse> refusal = address_refusal(c.address.c_str(), c.method);
        ASSERT_EQ(refusal.has_value(), c.refused_with.has_value()) << c.method << ' ' << c.address.size();
        if (refusal) {
            EXPECT_EQ(refusal->status, *c.refused_with) << c.method << ' ' << c.address.size();
            EXPECT_EQ(text(refusal->body), "The address sent to the host exceeds its limit of 4 KiB.");
        }
    }
    // Nothing past the limit is read: this address has no end.
    const std::vector<char> endless(longest_address + 1, 'n');
    // The buffer has no terminator, so this only passes if address_refusal reads at most
    // longest_address + 1 characters.
    EXPECT_TRUE(address_refusal(endless.data(), "POST"));
}

TEST(CommandChannelHeaders, AreHeldToTheirLimitsAsTheWebViewHoldsThem) {
    constexpr std::size_t kib = 1024;
    // Headers as the web view hands them over: the bridge's own, then the given ones.
    const auto fit = [](const std::vector<std::pair<std::string, std::string>>& extra) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
        soup_message_headers_append(headers, "Content-Type", "application/json");  // 28 bytes
        soup_message_headers_append(headers, "Pelmox-Call-Token", std::string(64, 'a').c_str());  // 81
        for (const auto& [name, value] : extra) soup_message_headers_append(headers, name.c_str(), value.c_str());
        const bool fits = headers_fit(headers);
        soup_message_headers_unref(headers);
        return fits;
    };
    constexpr std::size_t own = 28 + 81;
    // An option header that brings the call's headers to `total` bytes.
    const auto option = [](std::size_t total) {
        const std::string name = "Pelmox-Option-client-config";
        // The value length is total minus the bridge headers and this name, so name and value
        // together reach exactly total.
        return std::pair{name, std::string(total - own - name.size(), '%')};
    };
    const auto many = [](std::size_t count) {
        std::vector<std::pair<std::string, std::string>> headers;
        // Indices start at 2 so that, with the bridge's two headers, count headers are sent in
        // all. The values are empty.
        for (std::size_t index = 2; index < count; ++index) headers.emplace_back("x-" + std::to_string(index), "");
        return headers;
    };
    EXPECT_TRUE(fit({}));
    // A null header set fits.
    EXPECT_TRUE(headers_fit(nullptr));
    EXPECT_TRUE(fit({option(64 * kib)}));
    EXPECT_FALSE(fit({option(64 * kib + 1)}));
    EXPECT_FALSE(fit({option(20 * 1024 * kib)}));
    // Counted over every header, whatever each holds.
    EXPECT_TRUE(fit({{"a", std::string(32 * kib - own - 2, 'v')}, {"b", std::string(32 * kib, 'v')}}));
    EXPECT_FALSE(fit({{"a", std::string(32 * kib - own - 1, 'v')}, {"b", std::string(32 * kib, 'v')}}));
    // 100 headers in all fit and 101 do not, however small they are.
    EXPECT_TRUE(fit(many(100)));
    EXPECT_FALSE(fit(many(101)));
}

// A call keeps its share of the budget for bodies for as long as it keeps what was sent: bytes
// until answered, JSON only as what its parsed arguments take.
class PendingBodiesTest : public CommandChannelTest {
protected:
    PendingBodiesTest() {
        // Both handlers keep the completion without answering, so each call holds its body share
        // until answer_all.
        const auto keep = [this](Request, Completion complete) { pending.push_back(std::move(complete)); };
        router.serve("plugin:sealed-coffret|set_item", {.handler = keep});
        router.serve("plugin:http|fetch", {.handler = keep, .accepts = pelmox::router::Accepts::bytes});
    }

    // Reads `body` as the web view hands it over, under `budget`, and hands the call to the
    // channel; a refusal, of the read or of the call, lands in `refusals`.
    void send(BodyBudget& budget, SchemeRequest request, const std::string& body, BodyRules rules) {
        // Passing nullptr as the destroy function leaves body owned here. It must stay alive until
        // the read ends, which the loop below ensures.
        GInputStream* stream =
            g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
        std::optional<BodyOutcome> outcome;
        read_command_body(stream, rules, budget, [&](BodyOutcome answer) { outcome = std::move(answer); });
        while (!outcome) g_main_context_iteration(nullptr, TRUE);
        if (const auto* refused = std::get_if<BodyRefusal>(&*outcome)) {
            refusals.push_back(refused->message);
            return;
        }
        request.body = std::move(std::get<ReadBody>(*outcome).bytes);
        // Moving the share into the request ties the held bytes to the call, which is why held()
        // only returns to zero after answer_all.
        request.body_share = std::move(std::get<ReadBody>(*outcome).share);
        channel.handle(std::move(request),
                       [this](SchemeResponse response) { refusals.push_back(text(response.body)); });
        run_tasks();
    }

    void answer_all() {
        // Answers every kept call with JSON null, then runs the tasks those answers queue.
        for (Completion& complete : pending) complete(Json(nullptr));
        pending.clear();
        run_tasks();
    }

    void run_tasks() {
        while (!tasks.empty()) {
            pelmox::router::Task task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    std::vector<Completion> pending;
    std::vector<std::string> refusals;  // and answers: none is expected before answer_all
};

TEST_F(PendingBodiesTest, ThousandsOfSmallJsonCallsWaitWithoutFillingTheBudget) {
    BodyBudget budget(bodies_in_flight_limit);
    // As the bridge sends them: JSON of unknown length.
    const std::string item = R"({"key":"pelmox.openai","value":"sk-0123456789abcdef","requireAuth":null})";
    const BodyRules json{.largest = largest_json_body, .declared = std::nullopt};
    // 6000 set_item calls, each about 70 bytes of JSON, all kept unanswered.
    for (int i = 0; i < 6000; ++i) {
        send(budget, json_call("plugin%3Asealed-coffret%7Cset_item"), item, json);
    }
    EXPECT_EQ(refusals, std::vector<std::string>{});
    EXPECT_EQ(pending.size(), 6000u);
    // On average, fewer than 1024 held bytes per pending call.
    EXPECT_LT(budget.held(), 6000u * 1024) << "each holds what its parsed arguments take";

    // Byte bodies are held until their calls are answered, within the same budget.
    const std::string body(32 * mebibyte, 'x');
    send(budget, call("plugin%3Ahttp%7Cfetch", "application/octet-stream", ""), body,
         {.largest = largest_byte_body, .declared = body.size()});
    EXPECT_GE(budget.held(), body.size());
    // Declares one byte more than the budget has left, with an empty body, so the refusal can only
    // come from the declared length.
    const std::size_t over = bodies_in_flight_limit - budget.held() + 1;
    send(budget, call("plugin%3Ahttp%7Cfetch", "application/octet-stream", ""), "",
         {.largest = largest_byte_body, .declared = over});
    // This is the only refusal: all earlier calls are still pending and silent.
    EXPECT_EQ(refusals, std::vector<std::string>{std::string(host_busy_message)});

    answer_all();
    EXPECT_EQ(budget.held(), 0u);
}

TEST_F(PendingBodiesTest, JsonWhoseParsedArgumentsFindNoRoomIsRefused) {
    BodyBudget budget(2 * mebibyte);
    // 300 kB of text, several megabytes once parsed.
    std::string members = "{";
    // 40000 members of the form "i":0, each a separate entry once parsed. The last comma is then
    // overwritten with the closing brace.
    for (int i = 0; i < 40000; ++i) members += "\"" + std::to_string(i) + "\":0,";
    members.back() = '}';
    send(budget, json_call("plugin%3Asealed-coffret%7Cset_item"), members,
         {.largest = largest_json_body, .declared = std::nullopt});
    // The text is under the JSON cap, but its parsed form does not fit the 2 MiB budget. It is
    // refused as busy, no handler runs, and nothing stays held.
    EXPECT_EQ(refusals, std::vector<std::string>{std::string(host_busy_message)});
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(budget.held(), 0u);
}
