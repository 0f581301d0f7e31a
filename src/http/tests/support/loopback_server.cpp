#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pelmox::http::loopback {

namespace {

// Compares byte by byte, ignoring case; lengths must match, so "Content-Length" equals
// "content-length" but "Host" does not equal "Hosts". Casting to unsigned char keeps tolower
// defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The memory BIO's data has no terminating NUL, so the string is built from the pointer and the
// reported length; it must be copied before the BIO is freed.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

class PlainConnection : public Connection {
public:
    explicit PlainConnection(int socket) : socket_(socket) {}
    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            // send may take fewer bytes than asked, so the loop resends the rest; MSG_NOSIGNAL
            // turns a vanished peer into an error return rather than SIGPIPE.
            const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Returns recv's result unchanged: 0 means the client closed and a negative value an error,
    // and read_request treats both as the end.
    ssize_t read(char* buffer, std::size_t size) { return ::recv(socket_, buffer, size, 0); }

private:
    int socket_;
};

// Does not own the SSL object; serve frees it after this connection has gone out of scope.
class TlsConnection : public Connection {
public:
    explicit TlsConnection(SSL* ssl) : ssl_(ssl) {}
    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            // SSL_write takes an int length, so each call is capped at 1 MiB and the loop sends
            // the remainder.
            const int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    ssize_t read(char* buffer, std::size_t size) { return SSL_read(ssl_, buffer, static_cast<int>(size)); }

private:
    SSL* ssl_;
};

// Reads one request; nothing when the client closed or sent something else.
template <typename Reader>
std::optional<ServerRequest> read_request(Reader read) {
    std::string data;
    char buffer[16384];
    std::size_t head_end;
    // One read can carry bytes past the blank line; they stay in `data` and become the start of
    // the body.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = read(buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ServerRequest request;
    std::size_t line_end = data.find("\r\n");
    const std::string line = data.substr(0, line_end);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    // The request line needs two spaces: "GET /a?b HTTP/1.1" gives method "GET" and target "/a?b";
    // anything else yields no request.
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    // The last header's CRLF is the start of the terminator at head_end, so `next` reaches
    // head_end and the loop stops. For "GET / HTTP/1.1\r\nA: b\r\n\r\n", line_end starts at 14,
    // head_end is 20, and one pass reads "A: b".
    while (line_end < head_end) {
        const std::size_t next = data.find("\r\n", line_end + 2);
        const std::string header = data.substr(line_end + 2, next - line_end - 2);
        const std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            // Only leading spaces are trimmed; a value made only of spaces becomes empty.
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(header.substr(0, colon), value);
        }
        line_end = next;
    }
    request.body = data.substr(head_end + 4);
    // No Content-Length means no body; chunked bodies are not read.
    const std::size_t length = std::stoul(request.header("content-length").value_or("0"));
    while (request.body.size() < length) {
        const ssize_t got = read(buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

}  // namespace

// Linear scan returning the first match, so a repeated header yields its first value.
std::optional<std::string> ServerRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return std::nullopt;
}

bool Connection::respond(int status, std::string_view reason, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    // 204 and 304 responses carry no Content-Length line.
    if (status != 204 && status != 304) {
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    // The body is skipped when writing the head already failed.
    return write(head) && write(body);
}

TlsIdentity TlsIdentity::self_signed() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(std::time(nullptr)));
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject, so extensions are resolved against itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (X509_sign(certificate, key, EVP_sha256()) == 0) {
        throw std::runtime_error("could not sign the test certificate");
    }
    TlsIdentity identity;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    identity.certificate_pem = bio_text(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    identity.key_pem = bio_text(bio);
    BIO_free(bio);
    X509_free(certificate);
    EVP_PKEY_free(key);

    // mkstemp replaces XXXXXX in place with a unique name and creates the file; the ofstream then
    // reopens it and writes the PEM. Removing the file falls to `LoopbackServer::Tls` or
    // `TlsServer::stop`.
    std::string file = (std::filesystem::temp_directory_path() / "pelmox-test-ca-XXXXXX").string();
    const int descriptor = mkstemp(file.data());
    ::close(descriptor);
    std::ofstream(file) << identity.certificate_pem;
    identity.certificate_file = file;
    return identity;
}

// Frees the context and deletes the certificate file when the last `shared_ptr` to it goes away.
struct LoopbackServer::Tls {
    SSL_CTX* context = nullptr;
    std::string certificate_file;
    ~Tls() {
        SSL_CTX_free(context);
        std::filesystem::remove(certificate_file);
    }
};

LoopbackServer::LoopbackServer(Route route, std::optional<TlsIdentity> tls, std::uint16_t port)
    : route_(std::move(route)) {
    if (tls) {
        tls_ = std::make_shared<Tls>();
        tls_->certificate_file = tls->certificate_file;
        tls_->context = SSL_CTX_new(TLS_server_method());
        BIO* bio = BIO_new_mem_buf(tls->certificate_pem.data(), static_cast<int>(tls->certificate_pem.size()));
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        bio = BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // Once the context has taken the certificate and key, the local references are freed.
        if (SSL_CTX_use_certificate(tls_->context, certificate) != 1 || SSL_CTX_use_PrivateKey(tls_->context, key) != 1) {
            throw std::runtime_error("could not load the test certificate");
        }
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    // SO_REUSEADDR lets a port still in TIME_WAIT be bound again. Port 0 asks the kernel for a
    // free port, and getsockname reads back the one chosen.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        // The throw lets a caller try another port; the listener is closed first.
        throw std::runtime_error("the loopback server could not listen on port " + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
    // Started last, so `port_` and `tls_` are set before any connection is served.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// Order matters. Shutting the listener down makes the blocked accept4 fail so the acceptor sees
// `stopping_` and exits. After it is joined, `threads_` no longer grows, shutting each live socket
// unblocks its worker, and the workers can be joined.
LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        for (const int socket : sockets_) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    ::close(listener_);
}

std::string LoopbackServer::origin() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<ServerRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::accept_loop() {
    while (!stopping_) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // Any accept4 failure other than during shutdown is retried.
            if (stopping_) return;
            continue;
        }
        ++connections_;
        // The socket is recorded and its thread started under the lock, so the destructor sees
        // every socket that has a thread.
        const std::lock_guard lock(mutex_);
        sockets_.push_back(socket);
        threads_.emplace_back([this, socket] { serve(socket); });
    }
}

void LoopbackServer::serve(int socket) {
    const auto handle = [this](auto& connection, auto read) {
        auto request = read_request(read);
        // A request is recorded before `route_` runs, so `requests()` includes it while the
        // response is still being written.
        if (!request) return;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        route_(*request, connection);
    };
    if (tls_) {
        SSL* ssl = SSL_new(tls_->context);
        SSL_set_fd(ssl, socket);
        // After a failed handshake the request is never read, but the socket is still half-closed
        // and drained below.
        if (SSL_accept(ssl) == 1) {
            TlsConnection connection(ssl);
            handle(connection, [&](char* buffer, std::size_t size) { return connection.read(buffer, size); });
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    } else {
        PlainConnection connection(socket);
        handle(connection, [&](char* buffer, std::size_t size) { return connection.read(buffer, size); });
    }
    ::shutdown(socket, SHUT_WR);
    // Let the client read to the end before the socket goes.
    pollfd wait{socket, POLLIN, 0};
    char drain[4096];
    // Each poll waits up to 2 s; the loop ends on an idle timeout, an error, or the client
    // closing.
    while (::poll(&wait, 1, 2000) > 0 && ::recv(socket, drain, sizeof drain, 0) > 0) {
    }
    // Removed under the lock before close, so the destructor never shuts down a descriptor number
    // that is already closed.
    const std::lock_guard lock(mutex_);
    std::erase(sockets_, socket);
    ::close(socket);
}

// Index 9 gives 279 mod 251 = 28.
char pattern_byte(std::size_t index) { return static_cast<char>((index * 31) % 251); }

// Bytes come from the absolute offset, so the pattern runs on across blocks. A size of 10 with a
// block of 4 writes 4, 4 and 2 bytes; a size of 0 writes nothing and returns true. `written` grows
// only after each successful write.
bool write_pattern(Connection& connection, std::size_t size, std::size_t block, std::atomic<std::size_t>* written) {
    std::string buffer(block, '\0');
    for (std::size_t offset = 0; offset < size; offset += block) {
        const std::size_t length = std::min(block, size - offset);
        for (std::size_t index = 0; index < length; ++index) {
            buffer[index] = pattern_byte(offset + index);
        }
        if (!connection.write(std::string_view(buffer.data(), length))) return false;
        if (written != nullptr) *written += length;
    }
    return true;
}

}  // namespace pelmox::http::loopback
