/*
 * Runs a TLS test server as a child process. The constructor writes a fresh self-signed identity's
 * key next to its CA file and spawns PELMOX_NODE with PELMOX_TLS_SERVER_SCRIPT, both paths and
 * optionally "--http1". The port comes from the child's first output line, which must start with
 * "LISTENING ". The child's standard input is a pipe kept open here. `stop` closes that pipe,
 * waits for the child and deletes both files; it runs from the destructor and when start-up fails.
 */
#include "tls_server.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "loopback_server.hpp"

extern char** environ;

namespace pelmox::http::loopback {

TlsServer::TlsServer(Protocol protocol) {
    const TlsIdentity identity = TlsIdentity::self_signed();
    ca_file_ = identity.certificate_file;
    key_file_ = ca_file_ + ".key";
    {
        std::ofstream key(key_file_);
        key << identity.key_pem;
    }
    // The private key file is readable and writable by the owner only.
    std::filesystem::permissions(key_file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("the TLS test server could not start: no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<std::string> words{PELMOX_NODE, PELMOX_TLS_SERVER_SCRIPT, ca_file_, key_file_};
    if (protocol == Protocol::http1_only) words.emplace_back("--http1");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, PELMOX_NODE, &actions, nullptr, argv.data(), environ);
    // posix_spawn returns an error number; with `pid_` at -1, `stop` waits for nothing.
    if (spawned != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];

    std::string line;
    char c;
    while (spawned == 0 && ::read(output[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(output[0]);
    if (spawned != 0 || !line.starts_with("LISTENING ")) {
        stop();
        throw std::runtime_error("the TLS test server did not start (" + std::string(PELMOX_NODE) + ")");
    }
    // "LISTENING 8443" gives 8443, since the prefix is 10 characters.
    port_ = static_cast<unsigned>(std::stoul(line.substr(10)));
}

TlsServer::~TlsServer() { stop(); }

void TlsServer::stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
    std::filesystem::remove(key_file_, ignored);
}

std::string TlsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace pelmox::http::loopback
