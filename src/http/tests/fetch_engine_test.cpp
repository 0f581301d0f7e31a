#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "pelmox/echoed_text.hpp"
#include "pelmox/http/fetch_engine.hpp"
#include "resident_memory.hpp"
#include "tls_server.hpp"

using namespace pelmox::http;
using namespace std::chrono_literals;
using pelmox::config::HttpAllowList;
using loopback::Connection;
using loopback::LoopbackServer;
using loopback::ServerRequest;
using loopback::TlsServer;

namespace {

constexpr std::size_t mib = 1 << 20;
constexpr auto patience = 20s;
// The most one write of curl hands over (its receive buffer).
constexpr std::size_t one_write = 128 * 1024;
// The address sanitizer keeps freed blocks resident for a while (its quarantine): there, the
// memory the process holds says nothing about what the engine holds.
#ifdef __SANITIZE_ADDRESS__
constexpr bool resident_memory_counts = false;
#else
constexpr bool resident_memory_counts = true;
#endif

template <typename T>
Outcome<T> wait_for(std::future<Outcome<T>>& future) {
    if (future.wait_for(patience) != std::future_status::ready) {
        return FetchFailure{"(test: no answer)"};
    }
    return future.get();
}

std::string failure_of(const auto& outcome) {
    const auto* failed = std::get_if<FetchFailure>(&outcome);
    return failed != nullptr ? failed->message : "(no failure)";
}

// The engine's calls, waited for.
struct Client {
    FetchEngine& engine;

    std::future<Outcome<ResponseHead>> send_later(std::uint64_t id) {
        auto promise = std::make_shared<std::promise<Outcome<ResponseHead>>>();
        auto future = promise->get_future();
        engine.send(id, [promise](Outcome<ResponseHead> head) { promise->set_value(std::move(head)); });
        return future;
    }

    std::future<Outcome<Bytes>> read_later(std::uint64_t id) {
        auto promise = std::make_shared<std::promise<Outcome<Bytes>>>();
        auto future = promise->get_future();
        engine.read_body(id, [promise](Outcome<Bytes> chunk) { promise->set_value(std::move(chunk)); });
        return future;
    }

    Outcome<ResponseHead> send(std::uint64_t id) {
        auto future = send_later(id);
        return wait_for(future);
    }

    Outcome<Bytes> read(std::uint64_t id) {
        auto future = read_later(id);
        return wait_for(future);
    }

    ResponseHead fetch(const std::string& url, const std::string& method = "GET",
                       std::vector<Header> headers = {}, const std::string& body = "") {
        const auto id = engine.start({method, url, std::move(headers), Bytes(body.begin(), body.end())});
        auto head = send(id);
        if (!std::holds_alternative<ResponseHead>(head)) {
            ADD_FAILURE() << failure_of(head);
            return {};
        }
        return std::get<ResponseHead>(head);
    }

    struct Body {
        std::string bytes;
        std::size_t reads = 0;
        std::size_t largest = 0;
        std::vector<std::size_t> sizes;
        std::string failure;
    };

    // Reads to the end flag, checking the flag byte of every reply.
    Body read_all(std::uint64_t body_id) {
        Body body;
        for (;;) {
            auto reply = read(body_id);
            if (!std::holds_alternative<Bytes>(reply)) {
                body.failure = failure_of(reply);
                return body;
            }
            const Bytes& chunk = std::get<Bytes>(reply);
            ++body.reads;
            if (chunk.empty()) {
                body.failure = "(empty reply)";
                return body;
            }
            if (chunk.back() == end_flag) {
                EXPECT_EQ(chunk.size(), 1u) << "the end flag comes with an empty chunk";
                return body;
            }
            EXPECT_EQ(chunk.back(), more_flag);
            body.largest = std::max(body.largest, chunk.size() - 1);
            body.sizes.push_back(chunk.size() - 1);
            body.bytes.append(chunk.begin(), chunk.end() - 1);
        }
    }
};

// The engine's default options with a short stall or connect limit.
EngineOptions stall_limit(std::chrono::seconds limit) {
    EngineOptions options;
    options.stall_limit = limit;
    return options;
}
EngineOptions connect_limit(std::chrono::seconds limit) {
    EngineOptions options;
    options.connect_limit = limit;
    return options;
}

std::string body_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes of the loopback pattern, as a request body.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<std::uint8_t>(loopback::pattern_byte(index));
    }
    return bytes;
}

bool is_pattern(const std::string& bytes, std::size_t size) {
    if (bytes.size() != size) return false;
    for (std::size_t index = 0; index < size; ++index) {
        if (bytes[index] != loopback::pattern_byte(index)) return false;
    }
    return true;
}

// The loopback server with the routes the tests use; only paths under /ok/ are listed.
class FetchEngineTest : public ::testing::Test {
protected:
    FetchEngineTest()
        : server([this](const ServerRequest& request, Connection& connection) { route(request, connection); }),
          list(std::vector<std::string>{server.origin() + "/ok/*",
                                        "http://localhost:" + std::to_string(server.port()) + "/ok/*"}) {}

    ~FetchEngineTest() override {
        release_head = true;
        probe_client = true;
    }

    void route(const ServerRequest& request, Connection& connection) {
        const std::string& target = request.target;
        const std::string localhost = "http://localhost:" + std::to_string(server.port());
        if (target == "/ok/stream") {
            connection.write("HTTP/1.1 200 OK\r\nContent-Type: model/gltf-binary\r\nContent-Length: " +
                             std::to_string(25 * mib) + "\r\n\r\n");
            loopback::write_pattern(connection, 25 * mib, 64 * 1024, &written);
        } else if (target == "/ok/empty") {
            connection.respond(204, "No Content", "");
        } else if (target == "/ok/hold") {
            // A body that stops after 1 MiB until the test looks whether the client is still there.
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(1024 * mib) + "\r\n\r\n");
            loopback::write_pattern(connection, mib);
            const auto give_up = std::chrono::steady_clock::now() + patience;
            while (!probe_client && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(5ms);
            }
            bool present = true;
            while (present && std::chrono::steady_clock::now() < give_up) {
                present = connection.write(std::string(4096, 'x'));
                std::this_thread::sleep_for(5ms);
            }
            client_left = !present;
        } else if (target == "/ok/slow-head") {
            const auto give_up = std::chrono::steady_clock::now() + patience;
            while (!release_head && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(5ms);
            }
            // A write into a connection the client has closed succeeds until the client's reset
            // comes back, so the client has left only once a write fails.
            bool present = connection.respond(200, "OK", "late");
            for (const auto end = std::chrono::steady_clock::now() + patience;
                 present && std::chrono::steady_clock::now() < end;) {
                std::this_thread::sleep_for(5ms);
                present = connection.write("x");
            }
            client_left = !present;
        } else if (target == "/ok/echo" || target.starts_with("/ok/echo?")) {
            connection.respond(200, "Fine Thanks", request.method + " " + request.body, {{"X-Reply", "yes"}});
        } else if (target == "/ok/redirect/listed") {
            connection.respond(302, "Found", "", {{"Location", "/ok/echo?from=listed"}});
        } else if (target == "/ok/redirect/unlisted") {
            connection.respond(302, "Found", "", {{"Location", "/secret"}});
        } else if (target == "/ok/redirect/cross") {
            connection.respond(307, "Temporary Redirect", "", {{"Location", localhost + "/ok/echo"}});
        } else if (target == "/ok/redirect/same") {
            connection.respond(308, "Permanent Redirect", "", {{"Location", "../echo"}});
        } else if (target == "/ok/redirect/see-other") {
            connection.respond(303, "See Other", "", {{"Location", "/ok/echo"}});
        } else if (target == "/ok/redirect/loop") {
            connection.respond(302, "Found", "", {{"Location", "/ok/redirect/loop"}});
        } else if (target == "/ok/redirect/user-info") {
            connection.respond(302, "Found", "", {{"Location", "http://user:pass@127.0.0.1:" +
                                                                   std::to_string(server.port()) + "/ok/echo"}});
        } else if (target == "/ok/latin1") {
            connection.respond(200, "Tr\xe8s bien", "", {{"X-Name", "caf\xe9"}});
        } else if (target == "/ok/redirect/bytes") {
            connection.respond(302, "Found", "", {{"Location", "/secret\xff\x01"}});
        } else if (target == "/ok/redirect/big-body") {
            connection.write("HTTP/1.1 302 Found\r\nLocation: /ok/echo\r\nContent-Length: " +
                             std::to_string(64 * mib) + "\r\n\r\n");
            loopback::write_pattern(connection, 64 * mib);
        } else {
            connection.respond(404, "Not Found", "no such route");
        }
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const ServerRequest& request : server.requests()) seen.push_back(request.target);
        return seen;
    }

    std::atomic<std::size_t> written{0};
    std::atomic<bool> client_left{false};
    std::atomic<bool> release_head{false};
    std::atomic<bool> probe_client{false};
    LoopbackServer server;
    HttpAllowList list;
};

bool eventually(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST_F(FetchEngineTest, Streams25MiBInBoundedChunks) {
    FetchEngine engine(list, {.ca_file = {}, .buffer_limit = 4 * mib, .chunk_limit = mib});
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/stream");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.status_text, "OK");
    EXPECT_EQ(head.url, server.origin() + "/ok/stream");

    const auto body = client.read_all(head.body_id);
    EXPECT_EQ(body.failure, "");
    EXPECT_TRUE(is_pattern(body.bytes, 25 * mib));
    EXPECT_LE(body.largest, mib);
    EXPECT_GE(body.reads, 26u);
    EXPECT_EQ(engine.open_requests(), 0u);
    EXPECT_EQ(failure_of(client.read(head.body_id)), "invalid body id: " + std::to_string(head.body_id));
}

TEST_F(FetchEngineTest, EachReadOfAFastDownloadCarriesAtLeastOneMiB) {
    FetchEngine engine(list);
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/stream");
    const auto body = client.read_all(head.body_id);
    EXPECT_TRUE(is_pattern(body.bytes, 25 * mib));
    ASSERT_FALSE(body.sizes.empty());
    for (std::size_t index = 0; index + 1 < body.sizes.size(); ++index) {
        EXPECT_GE(body.sizes[index], mib) << "read " << index;  // all but the last bytes
    }
    EXPECT_LE(body.largest, EngineOptions{}.chunk_limit);
}

TEST_F(FetchEngineTest, PausesTheTransferWhileThePageDoesNotRead) {
    FetchEngine engine(list, {.ca_file = {}, .buffer_limit = 256 * 1024, .chunk_limit = 64 * 1024});
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/stream");

    // The server stalls once the socket buffers and the engine's own 256 KiB are full.
    std::size_t before = 0;
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = written;
        std::this_thread::sleep_for(300ms);
        const bool stalled = now == written && now > 0;
        before = now;
        return stalled;
    }));
    EXPECT_LT(before, 25 * mib);

    const auto body = client.read_all(head.body_id);
    EXPECT_TRUE(is_pattern(body.bytes, 25 * mib));
    EXPECT_LE(body.largest, 64u * 1024);
}

TEST_F(FetchEngineTest, UnreadBodiesTogetherStayWithinTheTotalLimitAndEachCanStillBeRead) {
    // Each body may hold 4 MiB and wait for reads of 1 MiB; all together hold 4 MiB and at
    // most one write more, however many bodies there are and however little each holds.
    FetchEngine engine(list, {.ca_file = {}, .buffer_limit = 4 * mib, .chunk_limit = 4 * mib,
                              .total_buffer_limit = 4 * mib, .least_chunk = mib});
    Client client{engine};
    std::vector<ResponseHead> heads;
    for (int body = 0; body < 8; ++body) heads.push_back(client.fetch(server.origin() + "/ok/stream"));
    const std::size_t bound = 4 * mib + one_write;

    std::size_t held = 0;
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = engine.buffered_bytes();
        EXPECT_LE(now, bound);
        std::this_thread::sleep_for(300ms);
        const bool settled = now == engine.buffered_bytes() && now >= 3 * mib;  // a read's share stays free
        held = now;
        return settled;
    }));
    EXPECT_LE(held, bound);

    // Read one whole body after another: each goes on while the others keep the total full.
    for (const ResponseHead& head : heads) {
        const auto body = client.read_all(head.body_id);
        EXPECT_EQ(body.failure, "");
        EXPECT_TRUE(is_pattern(body.bytes, 25 * mib));
        EXPECT_LE(engine.buffered_bytes(), bound);
    }
    EXPECT_EQ(engine.buffered_bytes(), 0u);
}

TEST(FetchEngineHttp2, UnreadBodiesStayWithinTheSharedLimit) {
    const TlsServer server;
    const HttpAllowList list(std::vector<std::string>{server.origin() + "/ok/*"});
    FetchEngine engine(list, {.ca_file = server.ca_file(), .buffer_limit = 2 * mib, .chunk_limit = 2 * mib,
                              .total_buffer_limit = 4 * mib, .least_chunk = mib});
    Client client{engine};
    // The server speaks HTTP/2; a request body goes along a redirect that keeps the method.
    const std::string sent = body_of(pattern(3 * mib));
    const ResponseHead echo = client.fetch(server.origin() + "/ok/redirect/307", "POST", {}, sent);
    EXPECT_TRUE(std::ranges::count(echo.headers, Header{"x-protocol", "HTTP/2.0"}) == 1);
    EXPECT_TRUE(client.read_all(echo.body_id).bytes == "POST " + sent);

    // Bodies of 40 MiB, none read, while one more is read to its end: a stream paused within
    // its 32 MiB window on a connection that goes on being read would leave most of each in
    // curl's own buffers.
    const std::size_t before = loopback::resident_bytes();
    const auto growth = [&] { return loopback::resident_bytes() - std::min(before, loopback::resident_bytes()); };
    const std::size_t size = 40 * mib;
    const std::string url = server.origin() + "/ok/bytes/" + std::to_string(size);
    std::vector<ResponseHead> heads;
    for (int body = 0; body < 8; ++body) heads.push_back(client.fetch(url));
    EXPECT_TRUE(is_pattern(client.read_all(client.fetch(url).body_id).bytes, size));
    const std::size_t bound = 48 * mib;  // the 4 MiB and curl's buffers for 9 connections, generously
    // Until neither the memory nor the engine's count moves any more.
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = growth();
        if (resident_memory_counts) EXPECT_LE(now, bound);
        EXPECT_LE(engine.buffered_bytes(), 4 * mib + one_write);
        std::this_thread::sleep_for(300ms);
        return growth() <= now + mib && engine.buffered_bytes() >= 3 * mib;
    }));
    if (resident_memory_counts) EXPECT_LE(growth(), bound);

    for (const ResponseHead& head : heads) {
        const auto body = client.read_all(head.body_id);
        EXPECT_EQ(body.failure, "");
        EXPECT_TRUE(is_pattern(body.bytes, size));
    }
    EXPECT_EQ(engine.buffered_bytes(), 0u);
}

TEST(FetchEngineConnections, KeepsFewConnectionsOnceTheirRequestsHaveEnded) {
    const TlsServer server(TlsServer::Protocol::http1_only);  // which keeps its connections open
    const HttpAllowList list(std::vector<std::string>{server.origin() + "/ok/*"});
    // Bodies larger than what the engine holds unread, so that every request keeps its
    // connection until its body is read.
    FetchEngine engine(list, {.ca_file = server.ca_file(), .buffer_limit = 256 * 1024, .chunk_limit = 256 * 1024,
                              .total_buffer_limit = 2 * mib, .least_chunk = 64 * 1024});
    Client client{engine};
    const auto descriptors = [] {
        const std::filesystem::directory_iterator entries("/proc/self/fd");
        return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
    };
    const std::string url = server.origin() + "/ok/bytes/" + std::to_string(mib);
    EXPECT_TRUE(is_pattern(client.read_all(client.fetch(url).body_id).bytes, mib));
    const std::size_t before = descriptors();  // with curl's own and one idle connection

    constexpr std::size_t at_once = 40;
    std::vector<ResponseHead> heads;
    for (std::size_t index = 0; index < at_once; ++index) heads.push_back(client.fetch(url));
    EXPECT_GE(descriptors(), before + at_once - 1) << "a connection for each request";
    for (const ResponseHead& head : heads) EXPECT_TRUE(is_pattern(client.read_all(head.body_id).bytes, mib));
    EXPECT_TRUE(eventually([&] { return descriptors() <= before + 8; }))
        << descriptors() - before << " more descriptors than before, with every request ended";
}

TEST_F(FetchEngineTest, A204HasAnEmptyBody) {
    FetchEngine engine(list);
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/empty", "DELETE");
    EXPECT_EQ(head.status, 204);
    EXPECT_EQ(head.status_text, "No Content");
    const auto reply = client.read(head.body_id);
    ASSERT_TRUE(std::holds_alternative<Bytes>(reply));
    EXPECT_EQ(std::get<Bytes>(reply), Bytes{end_flag});
}

TEST_F(FetchEngineTest, CancellingMidBodyEndsTheTransferAndAWaitingRead) {
    FetchEngine engine(list, {.ca_file = {}, .buffer_limit = 64 * 1024, .chunk_limit = 64 * 1024});
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/hold");
    const auto first = client.read(head.body_id);
    ASSERT_TRUE(std::holds_alternative<Bytes>(first));

    // Drain what is buffered, then leave one read waiting.
    std::future<Outcome<Bytes>> waiting;
    for (;;) {
        waiting = client.read_later(head.body_id);
        if (waiting.wait_for(50ms) != std::future_status::ready) break;
        ASSERT_TRUE(std::holds_alternative<Bytes>(waiting.get()));
    }
    engine.cancel_body(head.body_id);
    EXPECT_EQ(failure_of(wait_for(waiting)), "Request cancelled");
    probe_client = true;
    EXPECT_TRUE(eventually([&] { return client_left.load(); })) << "the connection stayed open";
    EXPECT_EQ(engine.open_requests(), 0u);
    EXPECT_THROW(engine.cancel_body(head.body_id), RequestRefused);
}

TEST_F(FetchEngineTest, CancellingBeforeTheHeadFailsTheWaitingSend) {
    FetchEngine engine(list);
    Client client{engine};
    const auto id = engine.start({"GET", server.origin() + "/ok/slow-head", {}, {}});
    auto head = client.send_later(id);
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    engine.cancel(id);
    EXPECT_EQ(failure_of(wait_for(head)), "Request cancelled");
    release_head = true;
    EXPECT_TRUE(eventually([&] { return client_left.load(); }));
    EXPECT_EQ(engine.open_requests(), 0u);
}

TEST_F(FetchEngineTest, CancelAllEndsEveryOpenRequest) {
    FetchEngine engine(list);
    Client client{engine};
    const auto waiting = engine.start({"GET", server.origin() + "/ok/slow-head", {}, {}});
    auto waiting_head = client.send_later(waiting);
    const ResponseHead streaming = client.fetch(server.origin() + "/ok/hold");
    const auto unsent = engine.start({"GET", server.origin() + "/ok/echo", {}, {}});
    EXPECT_EQ(engine.open_requests(), 3u);

    engine.cancel_all();
    EXPECT_EQ(failure_of(wait_for(waiting_head)), "Request cancelled");
    EXPECT_EQ(engine.open_requests(), 0u);
    EXPECT_EQ(failure_of(client.read(streaming.body_id)), "invalid body id: " + std::to_string(streaming.body_id));
    EXPECT_EQ(failure_of(client.send(unsent)), "invalid request id: " + std::to_string(unsent));
}

TEST_F(FetchEngineTest, ARequestBodyIsHeldOnlyUntilNothingCanSendItAgain) {
    std::uint16_t closed_port;
    {
        LoopbackServer gone([](const ServerRequest&, Connection&) {});
        closed_port = gone.port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port) + "/ok/x";
    const std::string localhost = "http://localhost:" + std::to_string(server.port());
    const HttpAllowList with_closed(std::vector<std::string>{server.origin() + "/ok/*", localhost + "/ok/*", closed});
    FetchEngine engine(with_closed);
    Client client{engine};
    const Bytes body = pattern(mib);
    const std::string expected = "POST " + body_of(body);

    // Answered: gone by the time the page has the head; a 307 first sends it once more.
    for (const auto& [url, answered_at] : {std::pair{server.origin() + "/ok/echo", server.origin() + "/ok/echo"},
                                           std::pair{server.origin() + "/ok/redirect/cross", localhost + "/ok/echo"}}) {
        const auto id = engine.start({"POST", url, {}, body});
        EXPECT_EQ(engine.request_bytes(), mib);
        const auto head = client.send(id);
        ASSERT_TRUE(std::holds_alternative<ResponseHead>(head)) << failure_of(head);
        EXPECT_EQ(engine.request_bytes(), 0u) << url;
        EXPECT_EQ(std::get<ResponseHead>(head).url, answered_at);
        EXPECT_TRUE(client.read_all(std::get<ResponseHead>(head).body_id).bytes == expected) << url;
    }
    EXPECT_TRUE(server.requests().back().body == body_of(body));

    // Failed: gone at once, though the page has not asked yet.
    const auto failed = engine.start({"POST", closed, {}, body});
    EXPECT_TRUE(eventually([&] { return engine.request_bytes() == 0; }));
    EXPECT_EQ(failure_of(client.send(failed)).rfind("Failed to fetch: ", 0), 0u);

    // Cancelled before any answer.
    const auto waiting = engine.start({"POST", server.origin() + "/ok/slow-head", {}, body});
    EXPECT_EQ(engine.request_bytes(), mib);
    engine.cancel(waiting);
    EXPECT_EQ(engine.request_bytes(), 0u);
}

TEST_F(FetchEngineTest, RefusesRequestBodiesPastTheSharedLimit) {
    FetchEngine engine(list, {.ca_file = {}, .request_bytes_limit = 2 * mib});
    const std::string refusal = "Failed to fetch: the request bodies held for open requests would exceed 2 MiB";
    const auto started = [&](std::size_t size) {
        try {
            return std::to_string(engine.start({"POST", server.origin() + "/ok/slow-head", {}, Bytes(size)}));
        } catch (const RequestRefused& error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(started(2 * mib + 1), refusal);
    const std::string first = started(3 * mib / 2);
    EXPECT_NE(first, refusal);
    EXPECT_EQ(started(mib), refusal);
    EXPECT_EQ(engine.open_requests(), 1u);
    EXPECT_NE(started(mib / 2), refusal);  // exactly up to the limit
    EXPECT_EQ(engine.request_bytes(), 2 * mib);

    engine.cancel(std::stoull(first));
    EXPECT_NE(started(mib), refusal);
    EXPECT_EQ(engine.request_bytes(), 3 * mib / 2);
}

TEST_F(FetchEngineTest, FollowsARedirectToAListedAddress) {
    FetchEngine engine(list);
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/redirect/listed");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.status_text, "Fine Thanks");
    EXPECT_EQ(head.url, server.origin() + "/ok/echo?from=listed");
    EXPECT_EQ(client.read_all(head.body_id).bytes, "GET ");
    EXPECT_EQ(targets(), (std::vector<std::string>{"/ok/redirect/listed", "/ok/echo?from=listed"}));
}

TEST_F(FetchEngineTest, RefusesARedirectToAnUnlistedAddressWithoutConnecting) {
    FetchEngine engine(list);
    Client client{engine};
    const auto id = engine.start({"GET", server.origin() + "/ok/redirect/unlisted", {}, {}});
    EXPECT_EQ(failure_of(client.send(id)), "url not allowed on the configured scope: " + server.origin() + "/secret");
    EXPECT_EQ(targets(), std::vector<std::string>{"/ok/redirect/unlisted"});
    EXPECT_EQ(engine.open_requests(), 0u);

    const auto user_info = engine.start({"GET", server.origin() + "/ok/redirect/user-info", {}, {}});
    EXPECT_EQ(failure_of(client.send(user_info)).rfind("url not allowed on the configured scope: ", 0), 0u);
    EXPECT_EQ(targets().size(), 2u);
}

TEST_F(FetchEngineTest, DropsCredentialsWhenARedirectLeavesTheOrigin) {
    FetchEngine engine(list);
    Client client{engine};
    const std::vector<Header> headers{{"Authorization", "Bearer sk-test-123"},
                                      {"x-api-key", "key-456"},
                                      {"Content-Type", "application/json"},
                                      {"anthropic-version", "2023-06-01"}};

    const ResponseHead same = client.fetch(server.origin() + "/ok/redirect/same", "POST", headers, "{}");
    EXPECT_EQ(same.url, server.origin() + "/ok/echo");
    const ServerRequest kept = server.requests().back();
    EXPECT_EQ(kept.header("authorization"), "Bearer sk-test-123");
    EXPECT_EQ(kept.header("x-api-key"), "key-456");

    const ResponseHead cross = client.fetch(server.origin() + "/ok/redirect/cross", "POST", headers, "{\"a\":1}");
    EXPECT_EQ(cross.url, "http://localhost:" + std::to_string(server.port()) + "/ok/echo");
    EXPECT_EQ(client.read_all(cross.body_id).bytes, "POST {\"a\":1}");  // 307 keeps method and body
    const ServerRequest moved = server.requests().back();
    EXPECT_EQ(moved.header("host"), "localhost:" + std::to_string(server.port()));
    EXPECT_FALSE(moved.header("authorization"));
    EXPECT_FALSE(moved.header("x-api-key"));
    EXPECT_EQ(moved.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(moved.header("content-type"), "application/json");
}

TEST_F(FetchEngineTest, A303TurnsThePostIntoAGetWithoutBody) {
    FetchEngine engine(list);
    Client client{engine};
    const ResponseHead head =
        client.fetch(server.origin() + "/ok/redirect/see-other", "POST", {{"Content-Type", "text/plain"}}, "data");
    EXPECT_EQ(client.read_all(head.body_id).bytes, "GET ");
    const ServerRequest last = server.requests().back();
    EXPECT_FALSE(last.header("content-type"));
    EXPECT_FALSE(last.header("content-length"));
}

TEST_F(FetchEngineTest, StopsARedirectLoopAndSkipsRedirectBodies) {
    FetchEngine engine(list);
    Client client{engine};
    const auto loop = engine.start({"GET", server.origin() + "/ok/redirect/loop", {}, {}});
    EXPECT_EQ(failure_of(client.send(loop)), "Failed to fetch: too many redirects");
    EXPECT_EQ(targets().size(), 21u);

    const ResponseHead head = client.fetch(server.origin() + "/ok/redirect/big-body");
    EXPECT_EQ(head.url, server.origin() + "/ok/echo");
}

TEST_F(FetchEngineTest, RefusesBeforeConnecting) {
    FetchEngine engine(list);
    const auto refused = [&](RequestSpec spec) {
        try {
            engine.start(std::move(spec));
            return std::string("(started)");
        } catch (const RequestRefused& error) {
            return std::string(error.what());
        }
    };
    const std::string origin = server.origin();
    EXPECT_EQ(refused({"GET", origin + "/secret", {}, {}}), "url not allowed on the configured scope: " + origin + "/secret");
    EXPECT_EQ(refused({"GET", origin + "/ok/../secret", {}, {}}),
              "url not allowed on the configured scope: " + origin + "/ok/../secret");
    EXPECT_EQ(refused({"GET", origin + "/ok/%2e%2e/secret", {}, {}}),
              "url not allowed on the configured scope: " + origin + "/ok/%2e%2e/secret");
    EXPECT_EQ(refused({"GET", "http://a@127.0.0.1:" + std::to_string(server.port()) + "/ok/echo", {}, {}}),
              "url not allowed on the configured scope: http://a@127.0.0.1:" + std::to_string(server.port()) + "/ok/echo");
    EXPECT_EQ(refused({"GET", origin + "/ok/echo", {{"Host", "evil.example"}}, {}}), "request header not allowed: Host");
    EXPECT_EQ(refused({"GET", origin + "/ok/echo", {{"x-a", "b\r\nHost: evil.example"}}, {}}),
              "request header value not allowed for: x-a");
    EXPECT_EQ(refused({"CONNECT", origin + "/ok/echo", {}, {}}), "request method not allowed: CONNECT");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.connections(), 0u);
    EXPECT_EQ(engine.open_requests(), 0u);
}

TEST_F(FetchEngineTest, HoldsThePagesHeadersToTheirLimits) {
    FetchEngine engine(list);
    Client client{engine};
    constexpr std::size_t kib = 1024;
    // A header of `size` bytes, its name and value together.
    const auto sized = [](const std::string& name, std::size_t size) {
        return Header{name, std::string(size - name.size(), 'v')};
    };
    const auto many = [](std::size_t count) {
        std::vector<Header> headers;
        for (std::size_t index = 0; index < count; ++index) headers.emplace_back("x-" + std::to_string(index), "v");
        return headers;
    };
    const std::string long_name(8 * kib + 1, 'n');
    struct Case {
        std::string what;
        std::vector<Header> headers;
        std::string refusal;  // none: sent as given
    };
    const std::vector<Case> cases{
        {"one header at its limit", {sized("x-one", 8 * kib)}, ""},
        {"one header a byte past it", {sized("x-one", 8 * kib + 1)},
         "request header too large: x-one (more than 8 KiB with its value)"},
        {"a name past it, shown in part", {{long_name, ""}},
         "request header too large: " + std::string(pelmox::config::longest_echo, 'n') + "… (more than 8 KiB with its value)"},
        {"one header of 32 MiB", {sized("x-one", 32 * mib)},
         "request header too large: x-one (more than 8 KiB with its value)"},
        {"all headers at their limit together", {sized("x-a", 8 * kib), sized("x-b", 8 * kib)}, ""},
        {"a byte past it together", {sized("x-a", 8 * kib), sized("x-b", 8 * kib), {"x", ""}},
         "request headers too large: more than 16 KiB together"},
        {"100 headers", many(100), ""},
        {"101 headers", many(101), "too many request headers: more than 100"},
        {"sizes first, then each header's own rules", {sized("Host", 8 * kib + 1)},
         "request header too large: Host (more than 8 KiB with its value)"},
    };
    std::size_t sent = 0;
    for (const Case& test : cases) {
        std::uint64_t id = 0;
        try {
            id = engine.start({"GET", server.origin() + "/ok/echo", test.headers, {}});
        } catch (const RequestRefused& error) {
            EXPECT_EQ(error.what(), test.refusal) << test.what;
            continue;
        }
        ASSERT_EQ(test.refusal, "") << test.what << ": started";
        const auto head = client.send(id);
        ASSERT_TRUE(std::holds_alternative<ResponseHead>(head)) << test.what << ": " << failure_of(head);
        client.read_all(std::get<ResponseHead>(head).body_id);
        ++sent;
        const ServerRequest seen = server.requests().back();
        for (const Header& header : {test.headers.front(), test.headers.back()}) {
            EXPECT_EQ(seen.header(header.first), header.second) << test.what << ": " << header.first;
        }
    }
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_EQ(engine.open_requests(), 0u);
}

TEST_F(FetchEngineTest, SendsWhatThePageGaveAndNothingOfItsOwnMaking) {
    FetchEngine engine(list);
    Client client{engine};
    ::testing::internal::CaptureStderr();
    const ResponseHead head = client.fetch(server.origin() + "/ok/echo?q=1", "post",
                                           {{"Authorization", "Bearer sk-secret-value"}, {"x-empty", ""}},
                                           "secret-body");
    client.read_all(head.body_id);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("sk-secret-value"), std::string::npos);
    EXPECT_EQ(log.find("secret-body"), std::string::npos);

    const ServerRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/ok/echo?q=1");
    EXPECT_EQ(seen.body, "secret-body");
    EXPECT_EQ(seen.header("x-empty"), "");
    EXPECT_EQ(seen.header("user-agent"), "Pelmox/0.8.0");
    EXPECT_FALSE(seen.header("expect"));
    EXPECT_FALSE(seen.header("content-type"));  // none given, none invented
    EXPECT_FALSE(seen.header("cookie"));
    EXPECT_FALSE(seen.header("accept-encoding"));

    const auto x_reply = std::ranges::find_if(head.headers, [](const Header& h) { return h.first == "X-Reply"; });
    ASSERT_NE(x_reply, head.headers.end());
    EXPECT_EQ(x_reply->second, "yes");
}

TEST_F(FetchEngineTest, PassesServerBytesOnAsText) {
    FetchEngine engine(list);
    Client client{engine};
    // Header bytes read as ISO 8859-1, as a browser's fetch shows them.
    const ResponseHead head = client.fetch(server.origin() + "/ok/latin1");
    EXPECT_EQ(head.status_text, "Tr\u00e8s bien");
    const auto name = std::ranges::find_if(head.headers, [](const Header& h) { return h.first == "X-Name"; });
    ASSERT_NE(name, head.headers.end());
    EXPECT_EQ(name->second, "caf\u00e9");

    const auto id = engine.start({"GET", server.origin() + "/ok/redirect/bytes", {}, {}});
    const std::string message = failure_of(client.send(id));
    EXPECT_EQ(message.rfind("url not allowed on the configured scope: ", 0), 0u) << message;
    EXPECT_TRUE(std::ranges::all_of(message, [](char c) { return c >= 0x20 && c < 0x7f; })) << message;
}

TEST_F(FetchEngineTest, ReportsATransportFailureAsAFailedFetch) {
    // A listed port with nobody listening.
    std::uint16_t closed_port;
    {
        LoopbackServer gone([](const ServerRequest&, Connection&) {});
        closed_port = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
    const HttpAllowList closed_list(std::vector<std::string>{url});
    FetchEngine engine(closed_list);
    Client client{engine};
    const auto id = engine.start({"GET", url, {}, {}});
    EXPECT_EQ(failure_of(client.send(id)).rfind("Failed to fetch: ", 0), 0u);
    EXPECT_EQ(engine.open_requests(), 0u);
}

TEST_F(FetchEngineTest, EndsARequestOnWhichNothingMovesAndFreesItsSlot) {
    FetchEngine engine(list, stall_limit(1s));
    Client client{engine};
    // Accepted, and then no answer at all.
    const auto silent = engine.start({"GET", server.origin() + "/ok/slow-head", {}, {}});
    EXPECT_EQ(failure_of(client.send(silent)), "Failed to fetch: the server sent nothing for 1 second");
    EXPECT_EQ(engine.open_requests(), 0u);

    // A body that stops after its first MiB.
    const ResponseHead head = client.fetch(server.origin() + "/ok/hold");
    const auto body = client.read_all(head.body_id);
    EXPECT_EQ(body.bytes.size(), mib);
    EXPECT_EQ(body.failure, "Failed to fetch: the server sent nothing for 1 second");
    EXPECT_EQ(engine.open_requests(), 0u);
    release_head = true;
    probe_client = true;
    EXPECT_TRUE(eventually([&] { return client_left.load(); })) << "the connection stayed open";
}

TEST_F(FetchEngineTest, ABodyPausedForThePageIsNoStall) {
    EngineOptions options = stall_limit(1s);
    options.buffer_limit = 256 * 1024;
    options.chunk_limit = 64 * 1024;
    FetchEngine engine(list, options);
    Client client{engine};
    const ResponseHead head = client.fetch(server.origin() + "/ok/stream");
    // The page reads nothing for well over the stall limit.
    ASSERT_TRUE(eventually([&] { return written > 0; }));
    std::this_thread::sleep_for(3s);
    const auto body = client.read_all(head.body_id);
    EXPECT_EQ(body.failure, "");
    EXPECT_TRUE(is_pattern(body.bytes, 25 * mib));
}

TEST(FetchEngineLimits, GivesUpConnectingAfterTheConnectLimit) {
    // A listener that never accepts, with its one queue place taken: the system drops every
    // further attempt to connect, so no connection is ever made.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    const HttpAllowList only(std::vector<std::string>{url});
    FetchEngine engine(only, connect_limit(1s));
    Client client{engine};
    const auto id = engine.start({"GET", url, {}, {}});
    EXPECT_EQ(failure_of(client.send(id)), "Failed to fetch: no connection to the server within 1 second");
    EXPECT_EQ(engine.open_requests(), 0u);
    ::close(queued);
    ::close(listener);
}

TEST(FetchEngineTls, ChecksCertificatesAndNeverRedirectsToPlainHttp) {
    LoopbackServer plain([](const ServerRequest&, Connection& connection) { connection.respond(200, "OK", "plain"); });
    const auto identity = loopback::TlsIdentity::self_signed();
    const std::string plain_url = plain.origin() + "/ok/plain";
    LoopbackServer secure(
        [&](const ServerRequest& request, Connection& connection) {
            if (request.target == "/ok/downgrade") {
                connection.respond(302, "Found", "", {{"Location", plain_url}});
            } else {
                connection.respond(200, "OK", "over tls");
            }
        },
        identity);
    const HttpAllowList list(std::vector<std::string>{secure.origin() + "/ok/*", plain.origin() + "/ok/*"});

    FetchEngine trusting(list, {.ca_file = identity.certificate_file});
    Client client{trusting};
    const ResponseHead head = client.fetch(secure.origin() + "/ok/hello");
    EXPECT_EQ(client.read_all(head.body_id).bytes, "over tls");

    const auto downgrade = trusting.start({"GET", secure.origin() + "/ok/downgrade", {}, {}});
    EXPECT_EQ(failure_of(client.send(downgrade)),
              "Failed to fetch: a redirect from HTTPS to plain HTTP was refused: " + plain_url);
    EXPECT_TRUE(plain.requests().empty());

    // Without the test certificate among the trusted ones, the connection fails.
    FetchEngine checking(list);
    Client strict{checking};
    const auto id = checking.start({"GET", secure.origin() + "/ok/hello", {}, {}});
    const std::string message = failure_of(strict.send(id));
    EXPECT_EQ(message.rfind("Failed to fetch: ", 0), 0u);
    EXPECT_NE(message.find("certificate"), std::string::npos) << message;
}
