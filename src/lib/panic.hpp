#pragma once

#include <source_location>
#include <string_view>

namespace pelmox::host {

// Every failure that stops the host ends the process with this code.
inline constexpr int failure_exit_code = 101;

// Writes `message` with where it happened and the current thread's name to standard error.
void report_panic(std::string_view message, std::source_location where = std::source_location::current());

// Reports `message` and ends the process with `failure_exit_code`. There is nothing to save:
// the host keeps no state of its own.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Writes one line to standard error and ends the process with `failure_exit_code`.
[[noreturn]] void exit_with_failure(std::string_view line);

}  // namespace pelmox::host
