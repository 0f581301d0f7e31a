/*
 * Drives the five web-request commands end to end through a real router. A loopback server answers
 * every request, the allow list admits only its /ok/ paths, and replies reach the test through a
 * UI loop that the test thread runs itself. Each call invokes a command as the main window of the
 * app origin, then runs posted tasks until the reply arrives or twenty seconds pass. The tests
 * follow the page's order: fetch, then fetch_send, then fetch_read_body until the flag byte. They
 * also check cancels, refusals and a grant without URL scope by their messages and by what is left
 * open or sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "pelmox/http/http_commands.hpp"
#include "pelmox/router/arguments.hpp"
#include "pelmox/router/worker_pool.hpp"

using namespace pelmox;
using namespace pelmox::router;
using http::loopback::Connection;
using http::loopback::LoopbackServer;
using http::loopback::ServerRequest;

namespace {

// The one origin the router is given as the app's; every call below comes from it, as the main
// window.
const std::string app_origin = "pelmox://localhost";
const Caller page{"main", app_origin};

// The interface thread: the test's own, running what the router posts to it.
class UiLoop {
public:
    // Callable from any thread. The lock is released before notifying, so the woken run_until does
    // not wake into a held mutex.
    void post(Task task) {
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

    // Runs posted tasks until `done` holds.
    template <typename Done>
    bool run_until(Done done) {
        // One deadline for the whole run, not one per task, so a reply that never comes fails the
        // test after twenty seconds instead of hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            std::unique_lock lock(mutex_);
            // False only when the deadline passes with nothing queued; the predicate also guards
            // against spurious wakeups.
            if (!ready_.wait_until(lock, give_up, [this] { return !tasks_.empty(); })) return false;
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            // Unlocked before the task runs, so a task that posts again does not deadlock on the
            // non-recursive mutex.
            lock.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
};

// Percent-encodes as JavaScript's encodeURIComponent does. Letters, digits and -_.!~*'() pass, and
// every other byte becomes %XX in upper-case hex: '{' is 0x7B, so c >> 4 is 7 and c & 15 is 11,
// giving "%7B".
std::string uri_encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A successful reply reads as "(no failure)", so an EXPECT_EQ on a message shows plainly when the
// call succeeded instead.
std::string message_of(const Reply& reply) {
    const auto* failure = std::get_if<Failure>(&reply);
    return failure != nullptr ? failure->message : "(no failure)";
}

class HttpCommandsTest : public testing::Test {
protected:
    // The server answers /ok/none with an empty 204, and every other target with 200, a body of
    // "METHOD:body" and X-Echo: 1. Only paths under /ok/ on its origin are listed. Commands go to
    // the worker pool, and UI tasks go to ui, which call drains on this thread.
    HttpCommandsTest()
        : ui(), server([](const ServerRequest& request, Connection& connection) {
              connection.respond(request.target == "/ok/none" ? 204 : 200, "OK",
                                 request.target == "/ok/none" ? "" : request.method + ":" + request.body,
                                 {{"X-Echo", "1"}});
          }),
          list(std::vector<std::string>{server.origin() + "/ok/*"}),
          engine(list),
          router(config::permission_table(), {app_origin},
                 {[this](Task task) { workers.post(std::move(task)); }, [this](Task task) { ui.post(std::move(task)); }}) {
        // Registered once, before any call. Router is declared after engine, so it is destroyed
        // first, and engine outlives every call the router makes.
        http::serve_http_commands(router, engine);
    }

    // Waits for the reply. A timeout fails the test, names the command and yields a "(no answer)"
    // failure, so the checks after it still run.
    Reply call(const std::string& command, Payload payload = Json::object(), Headers headers = {}) {
        std::optional<Reply> answer;
        router.invoke(page, command, std::move(payload), std::move(headers),
                      [&](Reply reply) { answer = std::move(reply); });
        EXPECT_TRUE(ui.run_until([&] { return answer.has_value(); })) << command;
        return answer.value_or(Failure{"(no answer)"});
    }

    // Every fetch carries the one header x-a: 1, which the first test finds at the server. The
    // config is dumped and URI-encoded into client-config, and the body goes as raw bytes.
    Reply fetch(const std::string& method, const std::string& url, const std::string& body = "") {
        const Json config{{"method", method}, {"url", url}, {"headers", Json::array({Json::array({"x-a", "1"})})}};
        return call("plugin:http|fetch", Bytes(body.begin(), body.end()), {{"client-config", uri_encoded(config.dump())}});
    }

    UiLoop ui;  // first in, last out: answers may still be posted while the rest goes
    LoopbackServer server;
    config::HttpAllowList list;
    http::FetchEngine engine;
    // Destroyed right after router, so the posting lambda that router holds never outlives the
    // pool.
    WorkerPool workers{2};
    Router router;
};

}  // namespace

// The rid from fetch is a request id. The rid in the head from fetch_send is a separate body id,
// used to read and release the body.
TEST_F(HttpCommandsTest, RunsTheCommandsInThePagesOrder) {
    const Reply started = fetch("POST", server.origin() + "/ok/echo", "hello");
    ASSERT_TRUE(std::holds_alternative<Json>(started)) << message_of(started);
    const Json rid = std::get<Json>(started);
    ASSERT_TRUE(rid.is_number_unsigned());

    const Reply sent = call("plugin:http|fetch_send", Json{{"rid", rid}});
    ASSERT_TRUE(std::holds_alternative<Json>(sent)) << message_of(sent);
    const Json head = std::get<Json>(sent);
    EXPECT_EQ(head["status"], 200);
    EXPECT_EQ(head["statusText"], "OK");
    EXPECT_EQ(head["url"], server.origin() + "/ok/echo");
    EXPECT_TRUE(std::ranges::any_of(head["headers"], [](const Json& pair) { return pair == Json::array({"X-Echo", "1"}); }));

    std::string body;
    // Each chunk ends in one flag byte; everything before it is body. The last chunk is the lone
    // byte 1. Ten reads bound the loop in case the end never comes.
    for (int reads = 0; reads < 10; ++reads) {
        const Reply chunk = call("plugin:http|fetch_read_body", Json{{"rid", head["rid"]}});
        ASSERT_TRUE(std::holds_alternative<Bytes>(chunk)) << message_of(chunk);
        const Bytes& bytes = std::get<Bytes>(chunk);
        ASSERT_FALSE(bytes.empty());
        if (bytes.back() == 1) {
            EXPECT_EQ(bytes.size(), 1u);
            break;
        }
        body.append(bytes.begin(), bytes.end() - 1);
    }
    EXPECT_EQ(body, "POST:hello");
    // The page's own header reached the server unchanged.
    EXPECT_EQ(server.requests().back().header("x-a"), "1");

    // Used up: the page's release of a finished body fails, and the page ignores that.
    EXPECT_EQ(message_of(call("plugin:http|fetch_cancel_body", Json{{"rid", head["rid"]}})),
              "invalid body id: " + head["rid"].dump());
}

// The body id of a 204 can be released. A request cancelled before fetch_send is gone, so sending
// it fails with its id echoed, and the engine has nothing open afterward.
TEST_F(HttpCommandsTest, ReleasesABodylessReplyAndCancelsARequest) {
    const Json rid = std::get<Json>(fetch("GET", server.origin() + "/ok/none"));
    const Json head = std::get<Json>(call("plugin:http|fetch_send", Json{{"rid", rid}}));
    EXPECT_EQ(head["status"], 204);
    EXPECT_EQ(std::get<Json>(call("plugin:http|fetch_cancel_body", Json{{"rid", head["rid"]}})), Json());

    const Json second = std::get<Json>(fetch("GET", server.origin() + "/ok/echo"));
    EXPECT_EQ(std::get<Json>(call("plugin:http|fetch_cancel", Json{{"rid", second}})), Json());
    EXPECT_EQ(message_of(call("plugin:http|fetch_send", Json{{"rid", second}})), "invalid request id: " + second.dump());
    EXPECT_EQ(engine.open_requests(), 0u);
}

// None of these reach the server: an unlisted URL, a client-config that is malformed or missing, a
// headers entry that is no pair, and a rid given as a string.
TEST_F(HttpCommandsTest, RefusalsReachThePageAsTheirMessage) {
    EXPECT_EQ(message_of(fetch("GET", "https://example.com/")),
              "url not allowed on the configured scope: https://example.com/");
    // Of a long address, only the start.
    const std::string long_url = "https://example.com/" + std::string(60 * 1024, 'p');
    // For a 60 KiB path, the echoed address is cut to its first 256 characters plus an ellipsis.
    EXPECT_EQ(message_of(fetch("GET", long_url)), "url not allowed on the configured scope: " + long_url.substr(0, 256) + "…");
    EXPECT_EQ(message_of(call("plugin:http|fetch", Bytes{}, {{"client-config", "%7Bnot%20json"}})),
              "Command plugin:http|fetch: invalid `client-config`");
    EXPECT_EQ(message_of(call("plugin:http|fetch", Bytes{})), "Command plugin:http|fetch: missing required header `client-config`");
    const Json bad_headers{{"method", "GET"}, {"url", server.origin() + "/ok/echo"}, {"headers", Json::array({"x"})}};
    EXPECT_EQ(message_of(call("plugin:http|fetch", Bytes{}, {{"client-config", uri_encoded(bad_headers.dump())}})),
              "Command plugin:http|fetch: invalid `client-config`");
    EXPECT_EQ(message_of(call("plugin:http|fetch_send", Json{{"rid", "1"}})),
              "Command plugin:http|fetch_send: argument `rid` must be a whole number from 0 up");
    EXPECT_TRUE(server.requests().empty());
}

// One grant for fetch with CommandScope::none. Both executors run tasks inline, so the answer is
// there when invoke returns, and the engine has no request open.
TEST(HttpCommands, AGrantWithoutTheUrlScopeReachesNothing) {
    const config::PermissionTable unscoped({{.command = "plugin:http|fetch",
                                             .plugin = "http",
                                             .context = config::PageContext::local,
                                             .window = "main",
                                             .scope = config::CommandScope::none}});
    const config::HttpAllowList list(std::vector<std::string>{"http://127.0.0.1:9/*"});
    http::FetchEngine engine(list);
    std::optional<Reply> answer;
    Router router(unscoped, {app_origin}, {[](Task task) { task(); }, [](Task task) { task(); }});
    http::serve_http_commands(router, engine);
    const Json config{{"method", "GET"}, {"url", "http://127.0.0.1:9/x"}};
    router.invoke(page, "plugin:http|fetch", Bytes{}, {{"client-config", uri_encoded(config.dump())}},
                  [&](Reply reply) { answer = std::move(reply); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(message_of(*answer), "web requests are not allowed here");
    EXPECT_EQ(engine.open_requests(), 0u);
}
