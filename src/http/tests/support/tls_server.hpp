#pragma once

#include <string>
#include <sys/types.h>

namespace pelmox::http::loopback {

// The node server of tls_server.mjs on 127.0.0.1, in a process of its own (so that it adds
// nothing to the memory of the process under test), with a certificate made fresh for it.
// Throws std::runtime_error when it does not start.
class TlsServer {
public:
    enum class Protocol { http2, http1_only };

    explicit TlsServer(Protocol protocol = Protocol::http2);
    // Closes the server's standard input, which ends it.
    ~TlsServer();

    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string origin() const;
    // The certificate to trust (and only in the client that talks to this server).
    const std::string& ca_file() const { return ca_file_; }

private:
    void stop();

    std::string ca_file_;
    std::string key_file_;
    pid_t pid_ = -1;
    int input_ = -1;
    unsigned port_ = 0;
};

}  // namespace pelmox::http::loopback
