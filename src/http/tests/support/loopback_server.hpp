#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pelmox::http::loopback {

// One request as the server read it.
struct ServerRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (any case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// The server's side of one connection.
class Connection {
public:
    virtual ~Connection() = default;
    // Sends all of `bytes`; false once the client has gone.
    virtual bool write(std::string_view bytes) = 0;

    // A whole response with a Content-Length, closing the connection after it.
    bool respond(int status, std::string_view reason, std::string_view body,
                 const std::vector<std::pair<std::string, std::string>>& headers = {});
};

// A certificate and key for 127.0.0.1, signed by themselves, made fresh for each test run;
// the certificate is also written to a file that a client can trust.
struct TlsIdentity {
    std::string certificate_pem;
    std::string key_pem;
    std::string certificate_file;

    static TlsIdentity self_signed();
};

using Route = std::function<void(const ServerRequest&, Connection&)>;

// An HTTP/1.1 server on 127.0.0.1 (`port`, or a free one), one thread per connection, one
// request per connection, over TLS when given an identity. Tests and benchmarks talk to
// nothing else. Throws std::runtime_error when it cannot listen.
class LoopbackServer {
public:
    explicit LoopbackServer(Route route, std::optional<TlsIdentity> tls = std::nullopt, std::uint16_t port = 0);
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string origin() const;
    // Every request read so far, in order.
    std::vector<ServerRequest> requests() const;
    std::size_t connections() const { return connections_; }

    struct Tls;

private:
    void accept_loop();
    void serve(int socket);

    Route route_;
    std::shared_ptr<Tls> tls_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;
    std::vector<ServerRequest> requests_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A body of `size` bytes that tests can check without holding a copy: byte i is i * 31 mod 251.
char pattern_byte(std::size_t index);

// Writes `size` bytes of the pattern in blocks of `block`; false once the client has gone.
// `written` (when given) counts what was sent.
bool write_pattern(Connection& connection, std::size_t size, std::size_t block = 64 * 1024,
                   std::atomic<std::size_t>* written = nullptr);

}  // namespace pelmox::http::loopback
