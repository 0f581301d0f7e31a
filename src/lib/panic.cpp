/*
 * Writes fatal reports to standard error and ends the process at once with exit code 101.
 */
#include "panic.hpp"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmox::host {

void report_panic(std::string_view message, std::source_location where) {
    std::array<char, 16> thread{};
    // Linux thread names fit in 16 bytes with the terminator; on failure the name prints empty.
    if (pthread_getname_np(pthread_self(), thread.data(), thread.size()) != 0) {
        thread[0] = '\0';
    }
    std::fprintf(stderr, "thread '%s' panicked at %s:%u:\n%.*s\n", thread.data(), where.file_name(),
                 static_cast<unsigned>(where.line()), static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}

void panic(std::string_view message, std::source_location where) {
    report_panic(message, where);
    // _Exit runs no atexit handlers or destructors and need not flush streams, hence the flush in
    // report_panic.
    std::_Exit(failure_exit_code);
}

void exit_with_failure(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    std::_Exit(failure_exit_code);
}

}  // namespace pelmox::host
