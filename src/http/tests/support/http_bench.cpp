// Throughput of one download through the host's web client, for bench/host-fetch.sh.
//
//   pelmox-http-bench serve <MiB> [port...]
//                                     serves <MiB> of data at any path on 127.0.0.1 (on the
//                                     first free port of those given, else any), prints the
//                                     origin, and runs until standard input closes
//   pelmox-http-bench fetch <url> <runs>
//                                     downloads <url> <runs> times through the web client the
//                                     way the page does (start, send, read the body in chunks)
//                                     and prints one line per run: bytes and seconds
//   pelmox-http-bench unread <count> <MiB> http2|http1
//                                     starts <count> downloads of <MiB> each from a TLS server
//                                     on 127.0.0.1 that speaks HTTP/2 (or only HTTP/1.1), takes
//                                     their heads and reads none of the bodies; once the memory
//                                     of this process has settled, prints one line: its resident
//                                     growth and the body bytes the engine counts, in MiB
//   pelmox-http-bench headers <count> <MiB>
//                                     starts <count> requests, each with one header of <MiB>,
//                                     to a port of 127.0.0.1 where nothing listens, and never
//                                     sends them; once the memory of this process has settled,
//                                     prints one line: its resident growth in MiB, the requests
//                                     started and those refused
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "resident_memory.hpp"
#include "tls_server.hpp"
#include "pelmox/http/fetch_engine.hpp"

using namespace pelmox::http;

namespace {

int serve(std::size_t mib, std::vector<std::uint16_t> ports) {
    const std::size_t size = mib << 20;
    const loopback::Route route = [size](const loopback::ServerRequest&, loopback::Connection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(size) + "\r\nConnection: close\r\n\r\n");
        loopback::write_pattern(connection, size, 256 * 1024);
    };
    ports.push_back(0);
    std::unique_ptr<loopback::LoopbackServer> server;
    for (const std::uint16_t port : ports) {
        try {
            server = std::make_unique<loopback::LoopbackServer>(route, std::nullopt, port);
            break;
        } catch (const std::runtime_error&) {
            // taken: the next one
        }
    }
    std::cout << server->origin() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

template <typename T>
T await(const std::function<void(std::function<void(Outcome<T>)>)>& call) {
    std::promise<Outcome<T>> promise;
    call([&](Outcome<T> outcome) { promise.set_value(std::move(outcome)); });
    Outcome<T> outcome = promise.get_future().get();
    if (auto* failed = std::get_if<FetchFailure>(&outcome)) {
        throw std::runtime_error(failed->message);
    }
    return std::move(std::get<T>(outcome));
}

int fetch(const std::string& url, int runs) {
    const auto origin_end = url.find('/', url.find("://") + 3);
    const pelmox::config::HttpAllowList list(std::vector<std::string>{url.substr(0, origin_end) + "/*"});
    FetchEngine engine(list);
    for (int run = 0; run < runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const auto id = engine.start({"GET", url, {}, {}});
        const auto head = await<ResponseHead>([&](auto done) { engine.send(id, std::move(done)); });
        std::size_t bytes = 0;
        for (;;) {
            const Bytes chunk = await<Bytes>([&](auto done) { engine.read_body(head.body_id, std::move(done)); });
            if (chunk.back() == end_flag) break;
            bytes += chunk.size() - 1;
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::printf("%zu %.6f\n", bytes, seconds.count());
    }
    return 0;
}

int unread(std::size_t count, std::size_t mib, const std::string& protocol) {
    using loopback::TlsServer;
    const TlsServer server(protocol == "http1" ? TlsServer::Protocol::http1_only : TlsServer::Protocol::http2);
    const pelmox::config::HttpAllowList list(std::vector<std::string>{server.origin() + "/ok/*"});
    FetchEngine engine(list, {.ca_file = server.ca_file()});
    const auto head_of = [&](const std::string& url) {
        const auto id = engine.start({"GET", url, {}, {}});
        return await<ResponseHead>([&](auto done) { engine.send(id, std::move(done)); });
    };
    // One whole download first, so that what every connection needs once is already there.
    const ResponseHead first = head_of(server.origin() + "/ok/bytes/1");
    while (await<Bytes>([&](auto done) { engine.read_body(first.body_id, std::move(done)); }).back() != end_flag) {
    }
    const std::size_t before = loopback::resident_bytes();

    const std::string url = server.origin() + "/ok/bytes/" + std::to_string(mib << 20);
    for (std::size_t index = 0; index < count; ++index) head_of(url);
    // Settled: neither figure has moved by more than 1 MiB in a second.
    std::size_t resident = loopback::resident_bytes();
    std::size_t held = engine.buffered_bytes();
    for (int still = 0, polls = 0; still < 10 && polls < 600; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t now_resident = loopback::resident_bytes();
        const std::size_t now_held = engine.buffered_bytes();
        const bool moved = now_resident > resident + (1 << 20) || now_held > held + (1 << 20);
        still = moved ? 0 : still + 1;
        resident = std::max(resident, now_resident);
        held = std::max(held, now_held);
    }
    std::printf("%.0f %.0f\n", static_cast<double>(resident - before) / (1 << 20), static_cast<double>(held) / (1 << 20));
    engine.cancel_all();
    return 0;
}

int headers(std::size_t count, std::size_t mib) {
    std::uint16_t closed_port = 0;
    {
        const loopback::LoopbackServer gone([](const loopback::ServerRequest&, loopback::Connection&) {});
        closed_port = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/ok/x";
    const pelmox::config::HttpAllowList list(std::vector<std::string>{url});
    FetchEngine engine(list);
    const std::size_t before = loopback::resident_bytes();
    std::size_t started = 0;
    std::size_t refused = 0;
    for (std::size_t index = 0; index < count; ++index) {
        try {
            engine.start({"GET", url, {{"x-pad", std::string(mib << 20, 'a')}}, {}});
            ++started;
        } catch (const RequestRefused&) {
            ++refused;
        }
    }
    // Settled: no growth of more than 1 MiB in a second.
    std::size_t resident = loopback::resident_bytes();
    for (int still = 0, polls = 0; still < 10 && polls < 600; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t now = loopback::resident_bytes();
        still = now > resident + (1 << 20) ? 0 : still + 1;
        resident = std::max(resident, now);
    }
    std::printf("%.0f %zu %zu\n", static_cast<double>(resident - before) / (1 << 20), started, refused);
    engine.cancel_all();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "serve") {
            std::vector<std::uint16_t> ports;
            for (std::size_t index = 2; index < args.size(); ++index) {
                ports.push_back(static_cast<std::uint16_t>(std::stoul(args[index])));
            }
            return serve(std::stoul(args[1]), std::move(ports));
        }
        if (args.size() == 3 && args[0] == "fetch") return fetch(args[1], std::stoi(args[2]));
        if (args.size() == 4 && args[0] == "unread" && (args[3] == "http2" || args[3] == "http1")) {
            return unread(std::stoul(args[1]), std::stoul(args[2]), args[3]);
        }
        if (args.size() == 3 && args[0] == "headers") return headers(std::stoul(args[1]), std::stoul(args[2]));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: pelmox-http-bench serve <MiB> [port...] | fetch <url> <runs> | unread <count> <MiB> http2|http1 | headers <count> <MiB>\n";
    return 2;
}
