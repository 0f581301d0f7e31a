#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pelmox/allow_list.hpp"
#include "pelmox/http/request_rules.hpp"

namespace pelmox::http {

using Bytes = std::vector<std::uint8_t>;

// The message a request's page call rejects with.
struct FetchFailure {
    std::string message;
};

template <typename T>
using Outcome = std::variant<T, FetchFailure>;

// What the page asks for.
struct RequestSpec {
    std::string method;
    std::string url;
    std::vector<Header> headers;
    Bytes body;
};

// The final response's head, after every redirect.
struct ResponseHead {
    long status;
    std::string status_text;
    std::string url;  // the URL that answered
    std::vector<Header> headers;
    std::uint64_t body_id;
};

struct EngineOptions {
    // Trust these certificates instead of the system's (tests with their own TLS server).
    std::optional<std::string> ca_file;
    // Response body bytes held per request before the transfer pauses until the page reads.
    std::size_t buffer_limit = 16 << 20;
    // The most body bytes one read answers with: all that is buffered, so that a download
    // through the page takes few calls of the command bridge, each with a buffer of its own
    // in the page (a new buffer there costs the most per byte, least when large).
    std::size_t chunk_limit = 16 << 20;
    // Response body bytes held by all requests together: the engine never holds more than
    // this and one write of curl (at most 128 KiB). Bodies that no read waits on stop
    // `least_chunk` short of it, which stays for the bodies being read, so each body can still
    // be read in whatever order: a read of a body that can take no more answers with what it
    // holds, and a read waiting on a body with nothing buffered lets it take one write.
    // Besides these bytes, every open request holds curl's own buffers for its connection:
    // 0.1 to 0.25 MiB measured, under 0.5 MiB by their sizes. So the host holds at most this
    // limit and 0.5 MiB for each open request (`max_open`) for response bodies, whether the
    // server speaks HTTP/1.1 or HTTP/2.
    std::size_t total_buffer_limit = 64 << 20;
    // A read waits until this much is buffered (or the buffer is full, or the body ends or
    // fails), so that no call carries a small piece of a fast download.
    std::size_t least_chunk = 1 << 20;
    // Requests open at once (started and not yet finished or released). Each has at most one
    // connection, and while curl looks its host name up, a pair of sockets for that.
    std::size_t max_open = 256;
    // Connections kept open once their request has ended, for later requests to the same
    // server. Left to curl, it keeps four for each request open, so a page that has opened
    // many requests at once keeps hundreds of sockets after them. The page talks to a few
    // servers at a time (a provider, a mesh service's API, asset and download hosts). So the
    // engine holds at most `max_open` connections, their lookups, and these.
    long idle_connections = 8;
    // Request body bytes held for all open requests together: a request whose body would
    // pass it is refused. A body is held until nothing can send it again: until the final
    // response's head has come and the body has gone out, or the request fails or ends (a
    // redirect that keeps the method sends it again). Provider calls carry a few MiB each, up
    // to three at once.
    std::size_t request_bytes_limit = 64 << 20;
    // A connection (TCP, and TLS over it) not made within this time fails the request.
    std::chrono::seconds connect_limit{30};
    // A request on which no byte moves either way for this long fails, so that a server that
    // accepts and then says nothing cannot hold its slot for ever. Longer than the page's own
    // limit on provider calls (three minutes), which a slow model must meet first; a body
    // paused until the page reads does not count.
    std::chrono::seconds stall_limit{240};
};

// Body reads answer with the next chunk and one flag byte; flag 1 means the body has ended
// and the chunk is empty.
inline constexpr std::uint8_t more_flag = 0;
inline constexpr std::uint8_t end_flag = 1;

inline constexpr const char* cancelled_message = "Request cancelled";

// The host's web client: requests to allow-listed URLs over libcurl (HTTP/1.1, and HTTP/2 over
// TLS with the system's certificate checks), with redirects followed here and checked hop by
// hop, bodies streamed in chunks with back-pressure, time limits on connecting and on stalls,
// and cancellation. Each request has a connection of its own (an idle one is used again): the
// HTTP/2 of this curl grants every stream a 32 MiB window and holds whatever a paused stream
// receives within it, while a paused stream alone on its connection holds the server back
// as HTTP/1.1 does. All network work runs on one thread of its own; every call returns at
// once and answers through its callback, from that thread or the caller's, never while
// holding a lock, so callbacks may call the engine again.
// No cookie is kept, and no request header or body is ever logged.
class FetchEngine {
public:
    using HeadCallback = std::function<void(Outcome<ResponseHead>)>;
    using BodyCallback = std::function<void(Outcome<Bytes>)>;

    explicit FetchEngine(const config::HttpAllowList& allow_list, EngineOptions options = {});

    // Cancels whatever still runs and stops the network thread.
    ~FetchEngine();

    FetchEngine(const FetchEngine&) = delete;
    FetchEngine& operator=(const FetchEngine&) = delete;

    // Checks the request and starts it; its request id. Throws RequestRefused for a URL
    // outside the list, a refused method or header, too many open requests or too many
    // request body bytes held for them: nothing is sent then.
    std::uint64_t start(RequestSpec spec);

    // Answers with the response head once it is there (the request id is used up), or with
    // the request's failure.
    void send(std::uint64_t request_id, HeadCallback done);

    // Answers with the next chunk of the body and its flag, once at least `least_chunk` bytes
    // are there or the body has ended or failed. One read at a time per body.
    void read_body(std::uint64_t body_id, BodyCallback done);

    // Stop the request or body with that id: its transfer ends and waiting calls fail with
    // "Request cancelled". Throws RequestRefused for an id that is not open.
    void cancel(std::uint64_t request_id);
    void cancel_body(std::uint64_t body_id);

    // Stops every request: for a page that reloads or a window that closes.
    void cancel_all();

    // Requests started and not yet finished or released.
    std::size_t open_requests() const;

    // Body bytes received and not yet read, all requests together.
    std::size_t buffered_bytes() const;

    // Request body bytes held for open requests, all together.
    std::size_t request_bytes() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace pelmox::http
